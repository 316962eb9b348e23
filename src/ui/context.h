// The output context of a run (core/run_context.h) as the renderers use it,
// and its detection from the terminal.
#pragma once

#include <string>

#include "core/run_context.h"

namespace ui {

using core::OutputMode;
using core::RunContext;

// Detects the terminal on standard output and shows progress lines only to
// a person at a terminal.
RunContext NewRunContext(OutputMode mode, const std::string& version);

}  // namespace ui
