// The "search-and-join" shortcut: its run function and the picker rows it
// builds from the guilds a search found.
#pragma once

#include <string>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "core/value.h"
#include "ui/prompt.h"

namespace kiv::manage {

// Searches guilds by "keyword" and joins the one picked: in the picker at
// a terminal, else by a waiting answer and a second call with --resume-id
// and --pick. --dry-run answers the dry-run object and joins nothing.
core::Error SearchAndJoinRunE(core::cli::Command& cmd, const std::vector<std::string>& args);

// One row per guild object: label "name (%v人)" (the count whenever the key
// exists; the id stands for a missing name), value and description the
// guild id.
std::vector<ui::SelectOption> BuildSearchGuildOptions(const core::Value& guilds);

}  // namespace kiv::manage
