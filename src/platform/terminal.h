// The terminal: whether a descriptor is one, its size, colour support, and
// raw-mode key input from the controlling terminal (/dev/tty), which works
// even when standard input is redirected.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

bool IsTerminal(int fd);

struct WinSize {
  int cols = 0;
  int rows = 0;
  int xpixel = 0;  // 0 when the terminal does not report pixels
  int ypixel = 0;
};
// Size of the terminal behind fd; nullopt when fd is not a terminal or
// reports no positive width.
std::optional<WinSize> GetWinSize(int fd);
// Columns of the terminal behind fd, 0 when unknown.
int TerminalWidth(int fd);

// Colour support of standard error from NO_COLOR, COLORTERM and TERM:
// 0 none, 1 sixteen colours, 2 256 colours, 3 24-bit.
int DetectColorLevel();

// The controlling terminal in raw mode. The previous mode is restored when
// the object goes away, and also when SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGABRT arrives while it is open; the signal then goes on to the action
// installed before (a handler that returns finds raw mode back on).
class RawTty {
 public:
  // Opens /dev/tty and enters raw mode; null when there is no terminal.
  static std::unique_ptr<RawTty> Open();
  ~RawTty();
  RawTty(const RawTty&) = delete;
  RawTty& operator=(const RawTty&) = delete;

  enum class Wait { Data, Resize, Timeout, Closed };
  // Waits up to timeout_ms (-1: no limit) for input or a window-size
  // change. On Data, `out` holds the bytes of one read.
  Wait Read(int timeout_ms, std::string* out);
  // Size of the terminal (falls back to standard error's).
  std::optional<WinSize> Size() const;
  // Writes a query and collects the answer up to and including `terminator`,
  // waiting at most timeout_ms in all. nullopt when nothing complete came.
  std::optional<std::string> Query(const std::string& query, char terminator, int timeout_ms);

 private:
  RawTty() = default;
  int fd_ = -1;
};

}  // namespace platform
