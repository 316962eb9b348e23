// The dual-mode runner of every business command with a handler: request
// id and endpoint context, command log, parameters from standard input and
// the command line, flag checks, dry run, high-risk confirmation, the
// handler, service-error rewording, and the answer as one JSON envelope or
// as human output on standard error.
#pragma once

#include <optional>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "core/registry.h"
#include "runtime/checks.h"
#include "ui/context.h"

namespace cmd {

// Runs one command through its handler. Returns the exit sentinel of a
// reported outcome, or no error after a human success, a declined human
// confirmation or a human dry run.
core::Error RunDualMode(core::cli::Command& cmd, const core::HandlerFunc& handler);

// The runner's flag checks (runtime::CheckFlags in the runner's style).
inline std::optional<core::CLIError> ValidateFlagDefs(const core::Object& params,
                                                      const std::vector<core::FlagDef>& flags) {
  return runtime::CheckFlags(params, flags, runtime::FlagCheckStyle::Runner);
}

// The notification worker's arguments for the current layout.
std::vector<std::string> WorkerArgs();

}  // namespace cmd
