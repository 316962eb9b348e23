#include "platform/stdin.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ShouldReadInput(int fd) {
  if (::isatty(fd)) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return true;
    return waiting > 0;
  }
  return false;
}

std::error_code ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    if (n == 0) return {};
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace platform
