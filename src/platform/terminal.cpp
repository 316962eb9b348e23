/*
 * Terminal queries, plus one raw-mode session on the controlling terminal. RawTty::Open saves the
 * current termios, builds the raw settings, opens a self-pipe and installs signal handlers, all
 * kept in file-level globals so the handlers can reach them; the destructor undoes each step. Read
 * polls the terminal and the pipe together, so a SIGWINCH, whose handler only writes a byte to the
 * pipe, wakes a blocked read as Resize. Query collects chunks from Read until the terminator
 * arrives or its deadline passes.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/config.h"

namespace platform {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::optional<WinSize> GetWinSize(int fd) {
  struct winsize ws {};
  // A zero column count counts as no size, so a terminal that reports no width reads as unknown.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return WinSize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

int TerminalWidth(int fd) {
  auto ws = GetWinSize(fd);
  return ws ? ws->cols : 0;
}

// The checks run in order: NO_COLOR, a non-terminal standard error or TERM=dumb give 0 before
// COLORTERM is looked at; for example TERM=xterm-256color without COLORTERM gives 2, and
// TERM=xterm gives 1.
int DetectColorLevel() {
  const auto config = GetConfig();
  if (config->no_color) return 0;
  if (!IsTerminal(2)) return 0;
  const std::string& colorterm = config->colorterm;
  const std::string& term = config->term;
  if (term == "dumb") return 0;
  if (colorterm == "truecolor" || colorterm == "24bit") return 3;
  if (term.find("kitty") != std::string::npos || term.find("direct") != std::string::npos) return 3;
  if (term.find("256color") != std::string::npos) return 2;
  if (term.empty()) return 0;
  return 1;
}

// ---- raw mode -------------------------------------------------------------

namespace {

// State of the one open RawTty, reachable from signal handlers.
int g_tty_fd = -1;
struct termios g_saved {};
struct termios g_raw {};
int g_wake_pipe[2] = {-1, -1};
// Signals that end the process by default: the terminal is put back first.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction g_old_actions[std::size(kRestoreSignals)];
struct sigaction g_old_winch;

void RestoreTerminal() {
  if (g_tty_fd < 0) return;
  // TCSAFLUSH also drops typed input not yet read. Only tcsetattr and write are called, which
  // POSIX allows inside a signal handler.
  tcsetattr(g_tty_fd, TCSAFLUSH, &g_saved);
  static const char kShowCursor[] = "\x1b[?25h";
  ssize_t ignored = write(g_tty_fd, kShowCursor, sizeof(kShowCursor) - 1);
  (void)ignored;
}

// Puts the terminal back and hands the signal to whatever was installed
// before: the default action ends the process as it would have; a handler
// of the program's own runs, and when it returns the prompt goes on in raw
// mode; an ignored signal stays ignored.
void OnFatalSignal(int sig, siginfo_t* info, void* uctx) {
  int saved_errno = errno;
  const struct sigaction* prev = nullptr;
  for (size_t i = 0; i < std::size(kRestoreSignals); i++)
    if (kRestoreSignals[i] == sig) prev = &g_old_actions[i];
  if (!prev) return;
  bool siginfo = (prev->sa_flags & SA_SIGINFO) != 0;
  if (!siginfo && prev->sa_handler == SIG_IGN) return;
  RestoreTerminal();
  if (!siginfo && prev->sa_handler == SIG_DFL) {
    // Delivered with the default action as soon as this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  if (siginfo) {
    if (prev->sa_sigaction) prev->sa_sigaction(sig, info, uctx);
  } else {
    prev->sa_handler(sig);
  }
  // A previous handler that returned leaves the process running, so raw mode goes back on for the
  // prompt.
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSAFLUSH, &g_raw);
  errno = saved_errno;
}

void OnResize(int) {
  int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    char b = 'w';
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void Install(int sig, void (*fn)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, old);
}

void InstallFatal(int sig, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  // All five restore signals are blocked while one is handled, so a second one cannot cut into the
  // restore or the previous handler.
  for (int s : kRestoreSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &sa, old);
}

}  // namespace

std::unique_ptr<RawTty> RawTty::Open() {
  // The globals hold a single session, and g_tty_fd at or above 0 marks one as open.
  if (g_tty_fd >= 0) return nullptr;  // one at a time
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) {
    close(fd);
    return nullptr;
  }
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  g_saved = t;
  cfmakeraw(&t);
  t.c_oflag |= OPOST | ONLCR;  // keep "\n" meaning a new line for the drawing
  // With VMIN 1 and VTIME 0, each read blocks until at least one byte is there and has no timer of
  // its own; time limits come from poll in Read.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  g_raw = t;
  g_tty_fd = fd;
  for (size_t i = 0; i < std::size(kRestoreSignals); i++) InstallFatal(kRestoreSignals[i], &g_old_actions[i]);
  Install(SIGWINCH, OnResize, &g_old_winch);
  tcsetattr(fd, TCSAFLUSH, &t);

  std::unique_ptr<RawTty> tty(new RawTty());
  tty->fd_ = fd;
  return tty;
}

RawTty::~RawTty() {
  RestoreTerminal();
  for (size_t i = 0; i < std::size(kRestoreSignals); i++) sigaction(kRestoreSignals[i], &g_old_actions[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  close(g_wake_pipe[0]);
  close(g_wake_pipe[1]);
  g_wake_pipe[0] = g_wake_pipe[1] = -1;
  close(fd_);
  g_tty_fd = -1;
}

RawTty::Wait RawTty::Read(int timeout_ms, std::string* out) {
  out->clear();
  struct pollfd fds[2] = {{fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Closed;
    }
    if (n == 0) return Wait::Timeout;
    // The pipe is checked before the terminal, so a resize is reported even when keys are also
    // waiting. The pipe is non-blocking, so draining stops once it is empty and several resizes
    // collapse into one Resize.
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
      }
      return Wait::Resize;
    }
    if (fds[0].revents & POLLIN) {
      char buf[1024];
      ssize_t r = read(fd_, buf, sizeof buf);
      // EINTR retries the whole poll; any other failure, or a 0-byte read at end of file, gives
      // Closed.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return Wait::Closed;
      out->assign(buf, static_cast<size_t>(r));
      return Wait::Data;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::Closed;
  }
}

std::optional<WinSize> RawTty::Size() const {
  auto ws = GetWinSize(fd_);
  return ws ? ws : GetWinSize(2);
}

std::optional<std::string> RawTty::Query(const std::string& query, char terminator, int timeout_ms) {
  if (write(fd_, query.data(), query.size()) != static_cast<ssize_t>(query.size())) return std::nullopt;
  // One deadline covers the whole exchange: each Read gets only the time left, so an answer
  // arriving in pieces cannot stretch the wait past timeout_ms. A Resize adds an empty chunk and
  // loops on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string answer;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    std::string chunk;
    Wait w = Read(static_cast<int>(left), &chunk);
    if (w == Wait::Closed || w == Wait::Timeout) return std::nullopt;
    answer += chunk;
    if (!answer.empty() && answer.find(terminator) != std::string::npos) return answer;
  }
}

}  // namespace platform
