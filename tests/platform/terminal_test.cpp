// Raw mode and the signals that arrive while it is on: the terminal is put
// back, and the signal reaches the action that was installed before.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "support/missing_tool.h"

namespace {

// A pseudo-terminal pair; the test keeps a descriptor of the terminal side
// to look at its mode while a child has it as its controlling terminal.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  bool Canonical() const {
    struct termios t {};
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON);
  }

  // Runs `body` in a child whose controlling terminal is this one; returns
  // its wait status.
  int RunChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int fd = open(name_.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) _exit(90);
      body();
      _exit(0);
    }
    // Drain what the child draws so it never blocks on a full buffer.
    int status = 0;
    for (;;) {
      char buf[256];
      fcntl(master_, F_SETFL, O_NONBLOCK);
      while (read(master_, buf, sizeof buf) > 0) {
      }
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return status;
      usleep(1000);
    }
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

int g_report_fd = -1;

TEST(RawTtySignals, RestoreTheTerminalAndChainToThePreviousAction) {
  Pty pty;
  if (!pty.ok()) SKIP_OR_FAIL_WITHOUT_TOOL("no pseudo-terminals");
  ASSERT_TRUE(pty.Canonical());

  // Default action: the process still ends by the signal, terminal restored.
  for (int sig : {SIGTERM, SIGABRT}) {
    int status = pty.RunChild([sig] {
      signal(sig, SIG_DFL);
      auto tty = platform::RawTty::Open();
      if (!tty) _exit(91);
      if (sig == SIGABRT) abort();
      raise(sig);
      _exit(92);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(pty.Canonical()) << sig;
  }

  // A handler of the program's own runs with the terminal restored, and raw
  // mode is back when it returns; an ignored signal changes nothing.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int status = pty.RunChild([&] {
    g_report_fd = fds[1];
    signal(SIGINT, [](int) {
      struct termios t {};
      int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
      char c = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) ? 'c' : 'r';
      close(fd);
      if (write(g_report_fd, &c, 1) != 1) _exit(93);
    });
    signal(SIGHUP, SIG_IGN);
    auto tty = platform::RawTty::Open();
    if (!tty) _exit(91);
    raise(SIGINT);
    raise(SIGHUP);
    struct termios t {};
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    char c = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) ? 'c' : 'r';
    if (write(g_report_fd, &c, 1) != 1) _exit(93);
    tty.reset();
    _exit(7);
  });
  close(fds[1]);
  char seen[3] = {};
  EXPECT_EQ(read(fds[0], seen, 2), 2);
  close(fds[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_STREQ(seen, "cr");  // cooked inside the handler, raw again after
  EXPECT_TRUE(pty.Canonical());
}

}  // namespace
