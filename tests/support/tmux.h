// Drives a program at a real terminal: a tmux server of its own runs one
// shell command line in a window of a given size; the test sends keys and
// reads the screen. The server goes with the driver (or with the next
// Start), so nothing outlives a test.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/shell.h"

namespace testsupport {

class Tmux {
 public:
  Tmux() = default;
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;
  ~Tmux() { Stop(); }

  static bool Installed() { return !Shell("command -v tmux").empty(); }

  // Runs the shell command line in a fresh server. The window stays open a
  // while after the command ends so its last screen can still be read.
  void Start(const std::string& command, int width = 120, int height = 30) {
    Stop();
    static std::atomic<int> runs{0};
    socket_ = "bcli-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    Shell(Cmd() + " new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " \"" + command +
          "; sleep 30\"");
  }
  void Stop() {
    if (!socket_.empty()) Shell(Cmd() + " kill-server 2>/dev/null");
    socket_.clear();
  }
  // Sends the space-separated tmux key names one at a time, each in a read
  // of its own by the program.
  void Keys(const std::string& keys) {
    std::istringstream words(keys);
    std::string key;
    while (words >> key) {
      Shell(Cmd() + " send-keys -t 0 " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  void Resize(int width, int height) {
    Shell(Cmd() + " resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  std::string Screen() const { return Shell(Cmd() + " capture-pane -p -t 0"); }
  // Waits (up to ten seconds) until the screen satisfies `ok`.
  bool WaitScreen(const std::function<bool(const std::string&)>& ok) const {
    return Eventually([&] { return ok(Screen()); });
  }
  bool Shows(const std::string& text) const {
    return WaitScreen([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  // The content of a file the command writes when it ends (waits for it);
  // "<none>" when it never comes.
  static std::string WaitFileText(const std::string& path) {
    std::string text;
    Eventually([&] {
      std::ifstream in(path);
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
      return !text.empty();
    });
    return text.empty() ? "<none>" : text;
  }

 private:
  std::string Cmd() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  static bool Eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 200; i++) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string socket_;
};

}  // namespace testsupport
