// OpenClaw: finding its program, resolving a session key of the push route
// into agent id, session id and channel, and delivering one message into
// agent sessions by running `openclaw agent ... --deliver`.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"

namespace notices {

struct ResolvedTarget {
  std::string session_key;
  std::string agent_id;
  std::string session_id;
  std::string channel;  // the session origin's provider; may be empty
};

// "openclaw" on PATH, else the first existing of a few install folders,
// else the bare name "openclaw".
std::string ResolveOpenClawBin();
// $OPENCLAW_STATE_DIR, ~/.openclaw, ~/.clawdbot, /projects/.openclaw.
std::vector<std::string> ResolveOpenClawStateDirs();
// The second ":" part of "agent:<id>:..."; "" when the key has no agent id.
std::string ParseAgentIDFromSessionKey(const std::string& key);
// Looks the key up in <state dir>/agents/<id>/sessions/sessions.json.
core::Result<ResolvedTarget> ResolveSessionIDFromSessionKey(const std::string& key);
// Resolution of a route target: the key's form is checked first.
core::Result<ResolvedTarget> ResolveRouteTarget(const std::string& session_key);

// The child of one delivery and the clean-up after it.
struct DeliverCommand {
  std::vector<std::string> argv;
  std::string temp_dir;  // removed after the child ended ("" when none)
};
// "<bin> agent --session-id <sid> --message <msg> --deliver", the message
// made fit for exec (FitChildText); script shims (".cmd"/".bat") go through
// Node.js.
DeliverCommand BuildDeliverCmd(const std::string& bin, const std::string& message, const ResolvedTarget& t);
// Runs the delivery in the home folder with its output on our standard
// error; a run not finished within DeliveryTimeLimit() is ended and fails.
core::Error DeliverToTarget(const std::string& bin, const std::string& message, const ResolvedTarget& t);
// DeliverToTarget with any exception turned into an error.
core::Error SafeDeliver(const std::string& bin, const std::string& message, const ResolvedTarget& t);
// The time limit of one delivery run (10 minutes; tests may change it).
std::chrono::milliseconds& DeliveryTimeLimit();

// One message to every session key (the route's targets): a key that does
// not resolve is skipped with a line; with several targets each is served
// by its own thread. `route_bin` is the program recorded in the route
// (used when it still exists). True when any target received it.
bool DeliverToRoute(const std::vector<std::string>& session_keys, const std::string& route_bin,
                    const std::string& message);
// The route's program when set and existing, else ResolveOpenClawBin().
std::string RouteOpenClawBin(const std::string& route_bin);

// The user's home folder, "." when unknown.
std::string UserHomeDir();

}  // namespace notices
