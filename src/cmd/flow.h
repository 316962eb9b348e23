// The hidden `flow` command group: run, resume, validate and schema. Every
// subcommand writes exactly one JSON envelope on standard output, in every
// output mode; a failed step is a successful envelope with status "error".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/value.h"

namespace cmd {

std::unique_ptr<core::cli::Command> NewFlowCommand();

// `--set` entries: split at the first "=" (key untrimmed, may be empty);
// entries without "=" are dropped; a later entry wins.
std::map<std::string, std::string> ParseSetFlags(const std::vector<std::string>& entries);

// The data of `flow schema`: six sections of field descriptions.
core::Object FlowSchema();

}  // namespace cmd
