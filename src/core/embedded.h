// Files embedded into the program at build time (help texts), keyed by their
// path below src/, e.g. "commands/manage/helptext/manage.txt".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace core {

struct EmbeddedFile {
  const char* path;
  const char* data;
  size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

std::optional<std::string_view> FindEmbedded(std::string_view path);
// Paths of the files directly inside `folder` (no trailing slash).
std::vector<std::string_view> ListEmbedded(std::string_view folder);

}  // namespace core
