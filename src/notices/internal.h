// Inner pieces of the notification commands and the worker: the pollers,
// the push, the worker loop and the argument list of the worker.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "notices/baseline.h"
#include "notices/state.h"

namespace notices {

using Notices = std::vector<CleanedNotice>;

// New interaction notices (first fetch: only the watermark is set).
core::Result<Notices> PollOnce(Baseline& b, const NoticeState& st);
// New system notices, guild names filled in.
core::Result<Notices> PollSystemNotices(Baseline& b);
// New direct messages of changed conversations.
core::Result<Notices> PollDMNotices(Baseline& b, const NoticeState& st);

// Delivers notices: through the push command when given, else as agent
// instructions to the route's sessions, marking delivered ones in `b`
// (may be null) and retrying stored notices never delivered.
void PushNotices(const StateManager& sm, const std::string& push_command, const Notices& notices, Baseline* b);
// The pushes of one cycle, one per kind of notice in the order given (empty
// kinds skipped). A push retries only stored notices of earlier cycles and
// the failures of the pushes before it, never notices of a later kind that
// wait for their own push.
void PushKinds(const StateManager& sm, const std::string& push_command, const std::vector<const Notices*>& kinds,
               Baseline* b);
// The agent instruction around a card.
std::string BuildDeliverMessage(const std::string& source, const std::string& type, const std::string& card);
// The card of a stored notice (no time, reason or link).
std::string FormatRecentNoticeForPush(const RecentNotice& n);
// Short share link of a post; "" on any failure.
std::string FetchFeedShareURL(const std::string& guild_id, const std::string& channel_id, const std::string& feed_id);
// Test push to the session key waiting in verify_route.
void CheckAndVerifyNewRoute(const StateManager& sm);
// The environment variable of the push command's shell that holds the
// notice text.
inline constexpr const char* kPushTextVariable = "MIVOCLI_NOTICE_TEXT";
// Runs the push command with the text in kPushTextVariable, never as shell
// syntax. A template PushScript refuses is not run (the failure is logged).
// A text too long for exec is shortened (FitChildText).
void ExecuteShellPush(const std::string& command_template, const std::string& text);
// ExecuteShellPush of the texts joined by blank lines: as few runs as the
// joined text fits in, in order (PackChildTexts).
void ExecuteShellPushes(const std::string& command_template, const std::vector<std::string>& texts);
// The shell script of a push command template: every "{message}" (or, with
// none, an added "--message" argument ahead of a closing comment) refers to
// kPushTextVariable, so that the text arrives as one literal piece of data
// in every position. An error when the template's quoting cannot be told
// for certain where a placeholder stands (or where the argument would go).
core::Result<std::string> PushScript(const std::string& command_template);
// A validation error for a push command template PushScript refuses; none
// for an empty template.
core::Error CheckPushCommand(const std::string& command_template);
// One message to every target of push_route.json.
bool DeliverOneNotice(const StateManager& sm, const std::string& message);

// The worker's arguments from command parameters ("push_command",
// "interval").
std::vector<std::string> BuildWorkerArgs(const core::Object& params);
// "<binary> manage" or "<binary> kiv manage".
std::string CLIPrefix();
// Notifications on: the state loads and is active.
bool NoticesActive(const StateManager& sm);

// Pace of the worker: the heartbeat period, the starting value of the wait
// between cycles (the first cycle itself runs at once) and the back-off
// step. Test builds may shorten them through
// BRIVANT_CHANNEL_WORKER_TIMING ("heartbeat_ms,first_wait_ms,backoff_ms"),
// the configuration's `worker_timing`.
struct WorkerTiming {
  std::chrono::milliseconds heartbeat{10000};
  std::chrono::milliseconds first_wait{5000};
  std::chrono::milliseconds backoff{5000};
};
WorkerTiming& Timing();

}  // namespace notices
