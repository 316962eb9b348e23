/*
 * Standard input is seen through a replaceable InputSource. Stdin() returns the source installed
 * by slots::ExchangeStdin when one is set, otherwise a static DescriptorInput that applies the
 * descriptor checks below to descriptor 0. DescriptorKind classifies a descriptor, ShouldReadInput
 * decides from that kind whether a read is worthwhile now, and ReadAll drains it.
 * OpenClosedStandardDescriptors runs on its own, filling closed standard descriptors with the null
 * device.
 */
#include "platform/stdin.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/os_error.h"
#include "platform/effect_slots.h"

namespace platform {
namespace {

class DescriptorInput : public InputSource {
 public:
  InputKind Kind() override { return DescriptorKind(STDIN_FILENO); }
  bool ShouldRead() override { return ShouldReadInput(STDIN_FILENO); }
  base::Result<std::string> ReadAll() override { return platform::ReadAll(STDIN_FILENO, "/dev/stdin"); }
};

std::atomic<InputSource*> g_stdin{nullptr};

}  // namespace

InputSource& SystemStdin() {
  static DescriptorInput in;
  return in;
}

InputSource& Stdin() {
  InputSource* in = g_stdin.load();
  return in ? *in : SystemStdin();
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    // fcntl fails with EBADF only for a closed descriptor, so open descriptors and other failures
    // are skipped.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

InputKind DescriptorKind(int fd) {
  if (::isatty(fd)) return InputKind::Terminal;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return InputKind::None;
  if (S_ISREG(st.st_mode)) return InputKind::File;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return InputKind::Pipe;
  return InputKind::None;
}

bool ShouldReadInput(int fd) {
  switch (DescriptorKind(fd)) {
    case InputKind::File:
      return true;
    case InputKind::Pipe: {
      int waiting = 0;
      // When the pending-byte count cannot be asked, a read is attempted rather than skipped; a
      // pipe whose writer has sent nothing yet reads as false.
      if (::ioctl(fd, FIONREAD, &waiting) != 0) return true;
      return waiting > 0;
    }
    default:
      return false;
  }
}

base::Result<std::string> ReadAll(int fd, std::string_view name) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::OSErrorFromErrno("read", name);
    }
    // A read of 0 bytes is end of input, so an empty input gives an empty string, not an error.
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

namespace slots {
InputSource* ExchangeStdin(InputSource* in) { return g_stdin.exchange(in); }
}  // namespace slots

}  // namespace platform
