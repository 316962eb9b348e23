// The run functions of the shortcut commands, bound to their rows of the
// domains' command tables (register.h). They read their input, choose the
// output mode, call the handlers of the feed and manage domains directly and
// write their own answers (a picker at a terminal, resumable sessions for
// scripts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "core/value.h"
#include "ui/prompt.h"

namespace commands::shortcuts {

core::Error SearchAndCommentRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error DeleteAndMuteRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error QuickPublishRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
// Both list a chosen guild's posts with their details: get type 2 (latest)
// and 1 (hot) through FeedsDetailRunE.
core::Error LatestFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error HotFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error FeedsDetailRunE(core::cli::Command& cmd, int64_t get_type);

// The detail objects ({"feed": {...}}) of the listed posts, in order; posts
// without an id and failed lookups are skipped. Each lookup goes to the
// "feed" endpoint.
core::List EnrichFeedDetails(const core::List& posts);

// Searches guilds by "keyword" and joins the one picked: in the picker at
// a terminal, else by a waiting answer and a second call with --resume-id
// and --pick. --dry-run answers the dry-run object and joins nothing.
core::Error SearchAndJoinRunE(core::cli::Command& cmd, const std::vector<std::string>& args);

// One row per guild object: label "name (%v人)" (the count whenever the key
// exists; the id stands for a missing name), value and description the
// guild id.
std::vector<ui::SelectOption> BuildSearchGuildOptions(const core::Value& guilds);

}  // namespace commands::shortcuts
