// Test support: a temporary home folder, and small file readers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "effects/effects.h"

namespace testsupport {

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Permission bits of a file or folder.
inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A fresh folder made the home folder of the configuration for the
// object's life, and removed afterwards.
class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/bcli-home-XXXXXX";
    path_ = ::mkdtemp(tmpl);
    fx_.home(path_);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  effects::Override fx_;
};

}  // namespace testsupport
