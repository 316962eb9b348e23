// Output context of one command run: human output or JSON, the terminal's
// width and the program's version. The root command's pre-run detects it
// (ui::NewRunContext) and keeps it for the run (runtime::SetRunContext).
#pragma once

#include <string>

namespace core {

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

}  // namespace core
