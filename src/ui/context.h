// Output context of one command run: human output or JSON.
#pragma once

#include <string>

namespace ui {

enum class OutputMode { Auto = 0, Human = 1, JSON = 2 };

struct RunContext {
  OutputMode mode = OutputMode::Auto;
  bool is_tty = false;  // standard output is a terminal
  int width = 80;       // terminal columns; 80 when unknown
  std::string version;

  bool IsHuman() const {
    if (mode == OutputMode::Human) return true;
    if (mode == OutputMode::JSON) return false;
    return is_tty;
  }
  bool IsJSON() const { return !IsHuman(); }
};

// Detects the terminal on standard output (implemented with the renderers).
RunContext NewRunContext(OutputMode mode, const std::string& version);

}  // namespace ui
