// The run functions of the feed domain's shortcut commands, bound to their
// rows of the command table. They read their input, choose the output mode,
// call the handlers of the feed and manage domains directly and write their
// own answers (a picker at a terminal, resumable sessions for scripts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "core/value.h"

namespace kiv::feed {

core::Error searchAndCommentRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error deleteAndMuteRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error quickPublishRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
// Both list a chosen guild's posts with their details: get type 2 (latest)
// and 1 (hot) through feedsDetailRunE.
core::Error latestFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error hotFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>& args);
core::Error feedsDetailRunE(core::cli::Command& cmd, int64_t get_type);

// The detail objects ({"feed": {...}}) of the listed posts, in order; posts
// without an id and failed lookups are skipped. The caller sets the "feed"
// endpoint.
core::List enrichFeedDetails(const core::List& posts);

}  // namespace kiv::feed
