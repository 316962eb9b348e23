/*
 * Finds the OpenClaw program and its state folders, turns a push-route session key into a target
 * by reading the agent's sessions.json, and delivers one message per target by running the program
 * as a child process. DeliverToRoute is the entry point. It resolves every key and drops those
 * that fail, then calls SafeDeliver for each target. SafeDeliver wraps DeliverToTarget, which
 * builds the argv with BuildDeliverCmd, runs it under DeliveryTimeLimit(), logs the outcome and
 * removes any temporary folder. When a delivery fails or no target is left, the message is written
 * to standard error as a card so its text is kept.
 */
#include "notices/delivery.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/reply_text.h"
#include "notices/child_text.h"
#include "notices/shim.h"
#include "notices/time_format.h"
#include "notices/worker_control.h"
#include "notices/worker_log.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace notices {
namespace {

// Splits at every colon and keeps empty pieces. For example, "agent:main:" gives "agent", "main"
// and "", and a text without colons gives one piece holding all of it.
std::vector<std::string> SplitColon(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t c = s.find(':', start);
    parts.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return parts;
    start = c + 1;
  }
}

// The message itself under its heading, so it is not lost. One write, so
// that delivery threads side by side do not mix their cards; cleaned like
// every log line, since the card holds other users' names and texts.
void WriteCard(const std::string& message) { core::StderrLine("📢 新通知:\n" + message); }

// The reason line, then the message.
void FailWithMessage(const std::string& reason, const std::string& message) {
  core::StderrLine(reason);
  WriteCard(message);
}

// Only the characters of `s` are lowered, and only ASCII capitals, so `suffix` must already be
// lowercase. For example, "OPENCLAW.CMD" ends with ".cmd".
bool LowerEndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// The "." fallback is the working folder of every delivery child (see DeliverToTarget) when no
// home folder is known.
std::string UserHomeDir() {
  std::string h = platform::HomeDir();
  return h.empty() ? "." : h;
}

// Search order is PATH first, then the candidates in list order. The bare name is returned when
// none of them is found.
std::string ResolveOpenClawBin() {
  if (std::string p = platform::Processes().LookPath("openclaw"); !p.empty()) return p;
  std::string home = UserHomeDir();
  const std::vector<std::string> candidates = {
      platform::JoinPath(home, ".npm-global/bin/openclaw"),
      platform::JoinPath(home, ".local/bin/openclaw"),
      "/usr/local/bin/openclaw",
  };
  for (const auto& c : candidates)
    if (platform::FileExists(c)) return c;
  return "openclaw";
}

// Order matters: ResolveSessionIDFromSessionKey takes the first folder whose sessions.json holds
// the key, so a configured state folder wins over the home ones. Unlike UserHomeDir, an unknown
// home adds nothing here.
std::vector<std::string> ResolveOpenClawStateDirs() {
  std::vector<std::string> dirs;
  if (std::string s = platform::GetConfig()->openclaw_state_dir; !s.empty()) dirs.push_back(s);
  if (std::string home = platform::HomeDir(); !home.empty()) {
    dirs.push_back(platform::JoinPath(home, ".openclaw"));
    dirs.push_back(platform::JoinPath(home, ".clawdbot"));
  }
  dirs.push_back("/projects/.openclaw");
  return dirs;
}

// For example, "agent:main:telegram" gives "main". Both "agent::x" (empty second piece) and
// "agent" (a single piece) give "".
std::string ParseAgentIDFromSessionKey(const std::string& key) {
  auto parts = SplitColon(key);
  if (parts.size() >= 2 && parts[0] == "agent" && !parts[1].empty()) return parts[1];
  return "";
}

// An entry found without a session id ends the search with an error; later state folders are not
// tried.
core::Result<ResolvedTarget> ResolveSessionIDFromSessionKey(const std::string& key) {
  std::string agent = ParseAgentIDFromSessionKey(key);
  if (agent.empty()) {
    return core::Error::Plain("sessionKey 格式不正确（期望 agent:<agentid>:），实际值: " + key);
  }
  // A folder is skipped when its file is missing or empty, is not a JSON object, or has no object
  // under the key.
  for (const auto& dir : ResolveOpenClawStateDirs()) {
    std::string path = platform::JoinPath(dir, "agents/" + agent + "/sessions/sessions.json");
    auto text = platform::ReadFile(path);
    if (!text || text->empty()) continue;
    auto doc = core::ParseJSON(*text);
    if (!doc.ok() || !doc->is_object()) continue;
    const core::Value* entry = doc->find(key);
    if (!entry || !entry->is_object()) continue;
    std::string sid = core::FirstReplyText(*entry, {"sessionId", "session_id", "id"}, core::kNonEmptyTextOnly);
    if (sid.empty()) {
      return core::Error::Plain(core::Format("sessions.json 中 sessionKey=%q 对应的条目未包含 sessionId 字段", {key}));
    }
    // The channel stays empty unless origin.provider is a string.
    ResolvedTarget t{key, agent, sid, ""};
    if (const core::Value* origin = entry->find("origin"); origin && origin->is_object()) {
      if (const core::Value* p = origin->find("provider"); p && p->is_string()) t.channel = p->as_string();
    }
    return t;
  }
  return core::Error::Plain(
      core::Format("未找到 agentID=%q 对应的 sessions.json，或其中不含 sessionKey=%q", {agent, key}));
}

core::Result<ResolvedTarget> ResolveRouteTarget(const std::string& session_key) {
  // This check gives its own error text; ResolveSessionIDFromSessionKey rejects the same keys.
  if (ParseAgentIDFromSessionKey(session_key).empty()) {
    return core::Error::Plain(core::Format("sessionKey 格式不正确: %q", {session_key}));
  }
  return ResolveSessionIDFromSessionKey(session_key);
}

// This is a function-local static returned by reference, so callers can assign a new limit.
// DeliverToTarget reads it both for the timeout and for the timeout message.
std::chrono::milliseconds& DeliveryTimeLimit() {
  static std::chrono::milliseconds limit = std::chrono::minutes(10);
  return limit;
}

DeliverCommand BuildDeliverCmd(const std::string& bin, const std::string& text, const ResolvedTarget& t) {
  // One argument of the program (also when Node.js passes it on from a
  // file): whole, and shortened rather than refused by exec.
  const std::string message = FitChildText(text, ChildTextRoom(1, 2 * bin.size() + t.session_id.size() + 1024));
  std::vector<std::string> oc = {"agent", "--session-id", t.session_id, "--message", message, "--deliver"};
  DeliverCommand cmd;
  // For a .cmd/.bat shim, the code tries two Node.js launches: the one resolved from the shim,
  // then the direct OpenClaw entry. Only when both are missing is the fallback used. The fallback
  // may create a temporary folder, which DeliverToTarget removes after the run.
  if (LowerEndsWith(bin, ".cmd") || LowerEndsWith(bin, ".bat")) {
    NodeLaunch nl = ResolveCmdToNode(bin);
    if (!nl.found) nl = ResolveOpenClawNodeDirect();
    if (nl.found) {
      cmd.argv = {nl.node, nl.entry};
      cmd.argv.insert(cmd.argv.end(), oc.begin(), oc.end());
      return cmd;
    }
    std::vector<std::string> full = {bin};
    full.insert(full.end(), oc.begin(), oc.end());
    FallbackCommand fb = BuildFallbackCmd(bin, full, message);
    cmd.argv = std::move(fb.argv);
    cmd.temp_dir = std::move(fb.temp_dir);
    return cmd;
  }
  cmd.argv = {bin};
  cmd.argv.insert(cmd.argv.end(), oc.begin(), oc.end());
  return cmd;
}

core::Error DeliverToTarget(const std::string& bin, const std::string& message, const ResolvedTarget& t) {
  DeliverCommand cmd = BuildDeliverCmd(bin, message, t);
  // The logged command shows "<msg>" in place of the text.
  StderrAndLog(core::Format(
      "[%s] [deliver] 执行: %s",
      {LocalClockText(), core::Format("%s agent --session-id %s --message <msg> --deliver", {bin, t.session_id})}));
  platform::ProcessOptions o;
  o.argv = cmd.argv;
  o.dir = UserHomeDir();
  // Both of the child's output streams end up on our standard error: stdout is redirected there,
  // and stderr is inherited.
  o.out = platform::StreamMode::ParentStderr;
  o.err = platform::StreamMode::Inherit;
  o.timeout = DeliveryTimeLimit();
  auto r = platform::Processes().Run(o);
  core::Error err;
  // Failures are checked in this order: launch error, timeout, unsuccessful end. For an
  // unsuccessful end, a signal wins over the exit code; for example, a child killed by signal 9
  // gives "signal: 9".
  if (!r.ok()) {
    err = r.error();
  } else if (r->timed_out) {
    err = core::Error::Plain(core::Format("投递超时（%v 未结束），已终止", {DurationText(DeliveryTimeLimit())}));
  } else if (!r->Succeeded()) {
    err = core::Error::Plain(r->term_signal ? "signal: " + std::to_string(r->term_signal)
                                            : "exit status " + std::to_string(r->exit_code));
  }
  if (err) {
    StderrAndLog(core::Format("[%s] [deliver] 推送失败 (agent=%q, session-key=%q): %v",
                              {LocalClockText(), t.agent_id, t.session_key, err}));
    // On failure the card keeps the message text on standard error.
    WriteCard(message);
  } else {
    StderrAndLog(core::Format("[%s] [deliver] 推送成功 (agent=%q, session-key=%q)",
                              {LocalClockText(), t.agent_id, t.session_key}));
  }
  // The temporary folder is removed after success and failure alike; removal errors are ignored
  // through the error_code overload.
  if (!cmd.temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cmd.temp_dir, ec);
  }
  return err;
}

// No exception leaves this function, which matters for the jthreads in DeliverToRoute: an
// exception escaping a thread's function would call std::terminate.
core::Error SafeDeliver(const std::string& bin, const std::string& message, const ResolvedTarget& t) {
  try {
    return DeliverToTarget(bin, message, t);
  } catch (const std::exception& e) {
    core::StderrLine(core::Format("[%s] 推送 panic (agent=%q): %v", {LocalClockText(), t.agent_id, e.what()}));
    return core::Error::Plain(std::string("panic: ") + e.what());
  } catch (...) {
    core::StderrLine(core::Format("[%s] 推送 panic (agent=%q): %v", {LocalClockText(), t.agent_id, "unknown"}));
    return core::Error::Plain("panic: unknown");
  }
}

// A recorded program is used only while its file still exists; otherwise, or when none is
// recorded, the program is resolved again.
std::string RouteOpenClawBin(const std::string& route_bin) {
  if (!route_bin.empty() && platform::FileExists(route_bin)) return route_bin;
  return ResolveOpenClawBin();
}

bool DeliverToRoute(const std::vector<std::string>& session_keys, const std::string& route_bin,
                    const std::string& message) {
  if (session_keys.empty()) {
    FailWithMessage(
        core::Format("[%s] 未找到已保存的推送路由，请重新执行 notices-on 并传入 --session-key", {LocalClockText()}),
        message);
    return false;
  }
  std::string bin = RouteOpenClawBin(route_bin);
  std::vector<ResolvedTarget> targets;
  // All keys are resolved one after another before any delivery. For example, three keys with one
  // bad key give two targets.
  for (const auto& key : session_keys) {
    auto t = ResolveRouteTarget(key);
    if (!t.ok()) {
      core::StderrLine(core::Format("[%s] sessionKey=%q 解析失败: %v，跳过该通道", {LocalClockText(), key, t.error()}));
      continue;
    }
    targets.push_back(*t);
  }
  if (targets.empty()) {
    FailWithMessage(core::Format("[%s] 所有推送通道解析失败，请重新执行 notices-on", {LocalClockText()}), message);
    return false;
  }
  // A single target is served on the calling thread. A falsy Error means success.
  if (targets.size() == 1) return !SafeDeliver(bin, message, targets[0]);
  // The flag is atomic because several delivery threads may set it, and each sets it only after a
  // successful delivery.
  std::atomic<bool> any{false};
  {
    std::vector<std::jthread> tasks;
    for (const auto& t : targets) {
      tasks.emplace_back([&, t] {
        if (!SafeDeliver(bin, message, t)) any = true;
      });
    }
  }
  return any;
}

}  // namespace notices
