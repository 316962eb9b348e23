// notices-on, notices-off and notices-status: the subscription set-up with
// its test push and confirmation, the switch-off and the status report.
#include <cstdio>
#include <ctime>

#include "channel/convert.h"
#include "channel/register.h"
#include "core/format.h"
#include "core/handler_fail.h"
#include "core/io.h"
#include "core/params.h"
#include "mcp/client.h"
#include "notices/commands.h"
#include "notices/delivery.h"
#include "notices/guard.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "notices/worker_control.h"
#include "platform/fs.h"

namespace notices {
namespace {

// When no summary is given, the string under data's "message" key becomes the summary, or "" if
// there is none. The layout defaults to "message".
core::HandlerResult Answer(core::Object data, std::string summary = "", std::string layout = "message") {
  core::DisplayHint h;
  h.layout = std::move(layout);
  if (summary.empty()) {
    auto it = data.find("message");
    if (it != data.end() && it->second.is_string()) summary = it->second.as_string();
  }
  h.summary = std::move(summary);
  return {core::Value(std::move(data)), std::move(h), {}};
}

using core::Fail;

// A subscription file that stayed behind: notifications may still be on.
core::HandlerResult CleanupFailed(const core::Error& err) {
  return Fail(core::Error::Plain("关闭频道消息通知失败，通知文件未能清理: " + err.message()));
}

// Alive means the PID file loads, holds a value of at least 1, and IsWorkerAlive confirms the
// process.
bool WorkerAlive(const StateManager& sm) {
  auto pid = sm.LoadWorkerPID();
  return pid.ok() && *pid >= 1 && IsWorkerAlive(*pid);
}

// Stops the recorded worker without waiting for it to exit. SetupNotices, by contrast, waits up to
// 2 seconds.
void StopWorker(const StateManager& sm) {
  if (auto pid = sm.LoadWorkerPID(); pid.ok() && *pid > 0) StopWorkerProcess(*pid);
}

// Starts from the saved route, or from an empty Route when loading fails, so an unreadable route
// file is replaced. The key is appended as a target and openclaw_bin is overwritten with bin. An
// empty Error means success.
core::Error SaveRouteWith(const StateManager& sm, const std::string& key, const std::string& bin) {
  auto r = sm.LoadRoute();
  Route route = r.ok() ? *r : Route{};
  AppendRouteTarget(route, {key});
  route.openclaw_bin = bin;
  if (auto err = sm.SaveRoute(route)) return core::Error::Plain("保存推送路由失败: " + err.message());
  return {};
}

// The order is fixed: stop the old worker, clear the recorded error, fetch notices, look up the
// own tiny id, then save baseline, state and route. Only after all three are saved does it start
// the worker and record its PID. A failure before the worker starts returns an error and leaves
// earlier files as written.
core::Error SetupNotices(const StateManager& sm, const core::Params& params, const std::string& key,
                         const std::string& bin) {
  if (auto pid = sm.LoadWorkerPID(); pid.ok() && *pid > 0) {
    StopWorkerProcess(*pid);
    WaitForProcessExit(*pid, std::chrono::seconds(2));
  }
  ClearWorkerError();
  auto res = mcp::CallMCP("get_interact_notice", {{"page_num", int64_t{50}}, {"guild_id", "0"}});
  if (!res.ok()) return core::Error::Plain("获取初始通知数据失败: " + res.error().message());
  core::Value content(channel::GetStructuredContent(*res));
  int64_t watermark = 0;
  std::vector<std::string> ids;
  if (const core::Value* l = content.find("notices"); l && l->is_list()) {
    for (const auto& raw : l->to_list()) {
      if (!raw.is_object()) continue;
      int64_t ts = NoticeTimestamp(raw);
      std::string id = NoticeIDFromRaw(raw);
      // Keeps the newest time and every id sharing it. For example, times 100, 200, 200 with ids
      // a, b, c give watermark 200 with [b, c]; a later 300 would reset the list to its single id.
      // Notices with time 0 join the list only while the watermark is still 0.
      if (ts > watermark) {
        watermark = ts;
        ids = {id};
      } else if (ts == watermark && !id.empty()) {
        ids.push_back(id);
      }
    }
  }
  // A failed get_user_info leaves the tiny id empty rather than failing setup.
  std::string tiny;
  if (auto info = mcp::CallMCP("get_user_info", {{"msg_filter", core::Object{{"uint32_nick_name", int64_t{1}}}}});
      info.ok()) {
    core::Value c(channel::GetStructuredContent(*info));
    if (const core::Value* u = c.find("msgUserInfo"); u && u->is_object())
      tiny = channel::FirstStr(*u, {"uint64MemberTinyid", "uint64_member_tinyid"});
  }
  // A fresh Baseline replaces any saved one, so earlier recent notices, refs and other sources
  // start over.
  Baseline b;
  auto& src = b.GetSource(kSourceInteract);
  src.watermark = watermark;
  src.at_watermark = ids;
  b.my_tiny_id = tiny;
  if (auto err = sm.GetBaselineManager().Save(b)) return core::Error::Plain("保存初始基线失败: " + err.message());
  NoticeState st;
  st.active = true;
  st.my_tiny_id = tiny;
  st.created_at = LocalNow();
  if (auto err = sm.SaveState(st)) return core::Error::Plain("保存订阅状态失败: " + err.message());
  if (auto err = SaveRouteWith(sm, key, bin)) return err;
  auto started = StartWorkerProcess(BuildWorkerArgs(params));
  if (!started.ok()) return core::Error::Plain("通知服务启动失败: " + started.error().message());
  // The PID save result is unchecked. A worker that does not come alive is only logged to stderr,
  // and setup still counts as done.
  sm.SaveWorkerPID(*started);
  if (auto err = WaitForWorkerAlive(*started)) {
    core::StderrLine(core::Format("通知服务启动异常: %v", {err}));
  }
  return {};
}

// "2024-05-06 07:08:09" in the offset the time carries.
std::string ClockInOffset(const Time& t) {
  // The offset is added before gmtime_r, so the UTC breakdown reads as wall-clock time in that
  // offset. For example, unix 0 with offset 28800 gives "1970-01-01 08:00:00".
  time_t shifted = static_cast<time_t>(t.unix + t.offset);
  struct tm tm {};
  gmtime_r(&shifted, &tm);
  // The year always in four digits: an unset time reads 0001-01-01.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

const char* const kResolveHelp =
    "修复建议：\n1. 确认 sessionKey 格式正确（agent:<agentid>:）\n2. 确认 OpenClaw 已安装且正常运行\n3. 确认对应的 "
    "sessions.json 文件存在";

// Re-resolves the key and clears the test-passed marker. Then, while holding WorkerStartLock until
// it returns, it either adds the route to a running worker or runs the full setup.
core::HandlerResult NoticesOnConfirm(const StateManager& sm, const core::Params& params, const std::string& key,
                                     const std::string& bin) {
  if (key.empty()) {
    return Fail(core::Error::Plain(
        "缺少 --session-key 参数，无法写入推送路由。请使用 notices-on --session-key <sessionKey> --confirm 重试"));
  }
  auto t = ResolveRouteTarget(key);
  if (!t.ok()) {
    std::string msg = "sessionKey 路由解析失败: " + t.error().message();
    return Answer({{"status", "test_failed"}, {"error", t.error().message()}, {"message", msg}});
  }
  ClearTestPassed();
  WorkerStartLock lock;
  if (WorkerAlive(sm)) {
    if (auto err = SaveRouteWith(sm, key, bin)) return Fail(err);
    // The reply names the resolved channel, or the raw key when the channel is empty.
    std::string label = t->channel.empty() ? key : t->channel;
    return Answer({{"status", "subscribed"},
                   {"platform", "openclaw"},
                   {"mode", "daemon"},
                   {"message", core::Format("已添加推送通道「%s」，频道消息通知已开启。", {label})}});
  }
  if (auto err = SetupNotices(sm, params, key, bin)) return Fail(err);
  return Answer(
      {{"status", "subscribed"},
       {"platform", "openclaw"},
       {"mode", "daemon"},
       {"message",
        core::Format("频道消息通知%s，已启动后台通知服务。如果服务异常退出，下次执行任意 CLI 命令时会自动恢复。",
                     {"已开启"})}});
}

core::Value KeysOf(const Route& r) {
  core::List keys;
  for (const auto& t : r.targets) keys.push_back(t.session_key);
  return core::Value(std::move(keys));
}

}  // namespace

std::string CLIPrefix() { return core::BinaryName() + (core::FlatDomains() ? " manage" : " kiv manage"); }

bool NoticesActive(const StateManager& sm) { return sm.IsActive(); }

// For example, with push_command "p", interval 10 and non-flat domains, the args are
// {kServiceName, "manage", "notify-daemon", "--__worker__", "--push-command", "p", "--interval",
// "10"}. An interval of exactly 5 is left out.
std::vector<std::string> BuildWorkerArgs(const core::Object& params) {
  std::vector<std::string> args =
      core::FlatDomains() ? std::vector<std::string>{"manage", "notify-daemon", "--__worker__"}
                          : std::vector<std::string>{channel::kServiceName, "manage", "notify-daemon", "--__worker__"};
  if (std::string pc = core::OptionalStr(params, "push_command", ""); !pc.empty()) {
    args.push_back("--push-command");
    args.push_back(pc);
  }
  if (int64_t interval = core::GetInt(params, "interval", 5); interval != 5) {
    args.push_back("--interval");
    args.push_back(std::to_string(interval));
  }
  return args;
}

// Checks run in order: push command, OpenClaw CLI, session key, route resolution, session id. Each
// failure short of the push-command check returns a status answer rather than a failure. With
// --confirm the command goes straight to NoticesOnConfirm; otherwise it sets up a worker if none
// is alive, writes the verify and test-passed markers, and returns test_sent.
core::HandlerResult NoticesOn(const core::Params& params) {
  // The worker this starts runs the push command given with it.
  if (auto err = CheckPushCommand(core::OptionalStr(params, "push_command", ""))) return Fail(err);
  if (!HasOpenClawCLI()) {
    return Answer(
        {{"status", "unsupported"},
         {"platform", "other"},
         {"mode", "unsupported"},
         {"message", core::Format("当前环境未检测到 OpenClaw Cli，无法自动推送通知。（CLI: %s）", {CLIPrefix()})}});
  }
  std::string key = core::OptionalStr(params, "session_key", "");
  if (key.empty()) {
    return Answer({{"status", "test_failed"},
                   {"message",
                    "请传入 --session-key 参数（格式 agent:<agentid>:），优先通过 session_status "
                    "工具获取，获取不到时从 Agent 上下文 systemPrompt 中提取"}});
  }
  auto t = ResolveRouteTarget(key);
  if (!t.ok()) {
    std::string msg = "sessionKey 路由解析失败: " + t.error().message();
    return Answer({{"status", "test_failed"},
                   {"error", t.error().message()},
                   {"session_key", key},
                   {"message", msg},
                   {"suggestions", kResolveHelp}},
                  msg + "\n" + kResolveHelp);
  }
  if (t->session_id.empty()) {
    std::string msg = core::Format("sessionKey=%q 解析到 agentID=%q，但未获取到 sessionID", {key, t->agent_id});
    std::string help =
        "修复建议：\n1. 确认 OpenClaw Agent 正在运行且有活跃的会话\n2. 检查 sessions.json 中对应 sessionKey "
        "的条目是否包含 sessionId 字段";
    return Answer({{"status", "test_failed"},
                   {"agent_id", t->agent_id},
                   {"session_key", key},
                   {"message", msg},
                   {"suggestions", help}},
                  msg + "\n" + help);
  }
  std::string bin = ResolveOpenClawBin();
  StateManager sm = NewStateManager(DefaultNoticeDir());
  if (core::GetBool(params, "confirm", false)) return NoticesOnConfirm(sm, params, key, bin);
  {
    // One set-up at a time, and none beside a guard starting the worker.
    WorkerStartLock lock;
    if (!WorkerAlive(sm)) {
      if (auto err = SetupNotices(sm, params, key, bin)) return Fail(err);
    }
  }
  // The markers are written after the lock is released, whether setup ran or a worker was already
  // alive.
  WriteRouteVerify(key);
  WriteTestPassed(key);
  std::string shown = t->channel.empty() ? "未知通道" : t->channel;
  std::string instruction = core::Format(
      "已通过通知服务向「%s」通道发送测试消息（可能需要几秒到达）。\n请确认：\n1. 你是否收到了测试消息？\n2. "
      "推送通道「%s」是否正确？\n确认无误请回复「确认开启」正式开启频道消息通知。",
      {shown, shown});
  return Answer({{"status", "test_sent"},
                 {"platform", "openclaw"},
                 {"session_key", key},
                 {"agent_id", t->agent_id},
                 {"session_id", t->session_id},
                 {"channel", t->channel},
                 {"confirm_cmd", core::Format("%s notices-on --session-key %q --confirm", {CLIPrefix(), key})},
                 {"agent_instruction", instruction},
                 {"message",
                  "⚠️ Agent 必须将上面的内容展示给用户并询问是否收到，严禁自动执行 "
                  "confirm_cmd。只有用户明确回复确认后才能执行。"}},
                instruction);
}

// With a session key, only that route target is removed, and the worker keeps running while other
// targets remain. Removing the last target stops the worker and cleans up as a full switch-off
// does. Without a key, everything is stopped and cleaned.
core::HandlerResult NoticesOff(const core::Params& params) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  if (!NoticesActive(sm)) return Answer({{"status", "not_subscribed"}, {"message", "当前未开启频道消息通知"}});
  std::string key = core::OptionalStr(params, "session_key", "");
  auto cleaned_list = [](const std::vector<std::string>& labels) {
    core::List l;
    for (const auto& s : labels) l.push_back(s);
    return core::Value(std::move(l));
  };
  if (!key.empty()) {
    auto r = sm.LoadRoute();
    // A missing route file and an empty target list both answer not_found without touching
    // anything.
    if (!r.ok() || r->targets.empty()) {
      return Answer({{"status", "not_found"},
                     {"session_key", key},
                     {"message", core::Format("路由文件中未找到任何推送通道（sessionKey=%s）", {key})}});
    }
    Route route = *r;
    if (!RemoveRouteBySessionKey(route, key)) {
      return Answer({{"status", "not_found"},
                     {"session_key", key},
                     {"remaining_routes", KeysOf(route)},
                     {"message", core::Format("路由文件中未找到 sessionKey=%s 对应的推送通道", {key})}});
    }
    if (!route.targets.empty()) {
      // The result of SaveRoute is not checked here.
      sm.SaveRoute(route);
      return Answer({{"status", "route_removed"},
                     {"session_key", key},
                     {"remaining_count", static_cast<int64_t>(route.targets.size())},
                     {"remaining_routes", KeysOf(route)},
                     {"message", core::Format("已移除 sessionKey=%s 的推送通道，其余 %d 个通道继续接收通知",
                                              {key, static_cast<int64_t>(route.targets.size())})}});
    }
    StopWorker(sm);
    core::Error failed;
    auto labels = sm.Cleanup(&failed);
    if (failed) return CleanupFailed(failed);
    return Answer({{"status", "unsubscribed"},
                   {"session_key", key},
                   {"message",
                    core::Format("已移除 sessionKey=%s 的推送通道，无其他通道，通知服务已停止，相关文件已清理", {key})},
                   {"cleaned", cleaned_list(labels)}});
  }
  StopWorker(sm);
  core::Error failed;
  auto labels = sm.Cleanup(&failed);
  if (failed) return CleanupFailed(failed);
  std::string joined;
  // Labels are joined with spaces and bracketed, e.g. ["a", "b"] → "[a b]".
  for (size_t i = 0; i < labels.size(); ++i) joined += (i ? " " : "") + labels[i];
  return Answer({{"status", "unsubscribed"},
                 {"platform", HasOpenClawCLI() ? "openclaw" : "other"},
                 {"message", "频道消息通知已关闭，通知服务已停止，相关文件已清理。"},
                 {"cleaned", cleaned_list(labels)}},
                core::Format("频道消息通知已关闭，已清理: %s", {"[" + joined + "]"}));
}

// Reports only when the saved state is active. The recent-notice count sums every source, unlike
// get-recent-notices, which lists only interaction notices.
core::HandlerResult NoticesStatus(const core::Params&) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  auto st = sm.LoadState();
  bool active = st.ok() && st->active;
  if (!active) return Answer({{"active", false}, {"message", "频道消息通知未开启"}}, "频道消息通知未开启");
  bool openclaw = HasOpenClawCLI();
  core::Object data{{"active", true},
                    {"subscribed_at", ClockInOffset(st->created_at)},
                    {"platform", openclaw ? "openclaw" : "other"},
                    {"push_mode", openclaw ? "daemon（实时推送）" : "不支持（未检测到 OpenClaw）"}};
  std::string status = "未运行";
  if (auto pid = sm.LoadWorkerPID(); pid.ok() && *pid > 0) {
    // A recorded PID with no live process reads "已停止". A recorded worker error overrides either
    // status.
    status =
        IsWorkerAlive(*pid) ? core::Format("运行中 (PID %d)", {*pid}) : core::Format("已停止 (PID %d 不存在)", {*pid});
    data["daemon_pid"] = *pid;
  }
  if (HasWorkerError()) status = "异常退出: " + ReadWorkerError();
  data["daemon_status"] = status;
  if (std::string p = HeartbeatPath(); !p.empty())
    if (auto hb = platform::ReadFile(p)) data["last_heartbeat"] = *hb;
  if (auto b = sm.GetBaselineManager().Load(); b.ok()) {
    int64_t count = 0;
    for (const auto& [name, src] : b->sources) count += static_cast<int64_t>(src.recent_notices.size());
    data["recent_notices_count"] = count;
    data["next_ref"] = b->next_ref;
  }
  if (auto r = sm.LoadRoute(); r.ok()) {
    core::List routes;
    for (const auto& t : r->targets) {
      if (t.session_key.empty()) continue;
      core::Object row{{"session_key", t.session_key}};
      // A target whose key no longer resolves is still listed, with only its session_key.
      if (auto rt = ResolveRouteTarget(t.session_key); rt.ok()) {
        row["agent_id"] = rt->agent_id;
        row["channel"] = rt->channel;
      }
      routes.push_back(std::move(row));
    }
    data["route_count"] = static_cast<int64_t>(routes.size());
    // An empty route list is reported as a null value rather than an empty list.
    data["registered_routes"] = routes.empty() ? core::Value() : core::Value(std::move(routes));
  }
  return Answer(std::move(data), "频道消息通知状态", "detail");
}

}  // namespace notices
