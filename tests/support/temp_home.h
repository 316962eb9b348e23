// Test support: a temporary HOME with saved and restored environment, and
// small file readers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Permission bits of a file or folder.
inline unsigned FileMode(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A fresh folder set as HOME; the named variables (and HOME) are restored
// and the folder removed on destruction.
class TempHome {
 public:
  explicit TempHome(std::initializer_list<const char*> also_saved = {}) {
    char tmpl[] = "/tmp/bcli-home-XXXXXX";
    path_ = ::mkdtemp(tmpl);
    Save("HOME");
    for (const char* k : also_saved) Save(k);
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& path() const { return path_; }

 private:
  void Save(const char* k) {
    const char* v = ::getenv(k);
    saved_.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::string path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
