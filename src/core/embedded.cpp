/*
 * Looks up files embedded at build time by exact path with a linear scan of kEmbeddedFiles, and
 * lists the files directly inside a folder. Returned views point into that static data.
 */
#include "core/embedded.h"

namespace core {

std::optional<std::string_view> FindEmbedded(std::string_view path) {
  for (size_t i = 0; i < kEmbeddedFileCount; ++i)
    if (path == kEmbeddedFiles[i].path) return std::string_view(kEmbeddedFiles[i].data, kEmbeddedFiles[i].size);
  return std::nullopt;
}

std::vector<std::string_view> ListEmbedded(std::string_view folder) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
    std::string_view p = kEmbeddedFiles[i].path;
    // For folder "a", "a/x.txt" is listed, but "a/b/y.txt" and "ab/x" are not.
    if (p.size() > folder.size() + 1 && p.substr(0, folder.size()) == folder && p[folder.size()] == '/' &&
        p.find('/', folder.size() + 1) == std::string_view::npos)
      out.push_back(p);
  }
  return out;
}

}  // namespace core
