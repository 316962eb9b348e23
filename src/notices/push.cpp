// Push of new notices: agent instructions delivered through OpenClaw (with
// marking and retries), the push command, share links of cards and the
// test push of a newly confirmed route.
#include <exception>
#include <set>
#include <utility>

#include "channel/bizparam.h"
#include "channel/convert.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/io.h"
#include "mcp/client.h"
#include "notices/child_text.h"
#include "notices/delivery.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "notices/worker_log.h"
#include "platform/process.h"

namespace notices {
namespace {

// Marks a delivered notice in the push's copy and at once in the stored
// baseline (a short update under the folder lock), so a worker ended during
// a long push leaves at most the delivery in flight unmarked. The stored
// record is marked only while it is still the same notice.
void MarkPushed(const StateManager& sm, Baseline* b, int64_t ref) {
  if (!b || ref <= 0) return;
  RecentNotice* n = FindRecentNoticeByRef(*b, ref);
  if (!n) return;
  const RecentNotice delivered = *n;
  MarkRecentNoticePushed(*n);
  auto err = sm.GetBaselineManager().Update([&](Baseline& stored) -> core::Result<BaselineEdit> {
    RecentNotice* s = FindRecentNoticeByRef(stored, ref);
    if (!s || s->pushed) return BaselineEdit::Keep;
    RecentNotice unmarked = *s;
    unmarked.pushed_at = delivered.pushed_at;
    if (unmarked != delivered) return BaselineEdit::Keep;
    *s = *n;  // the same notice, marked as in the push's copy
    return BaselineEdit::Save;
  });
  if (err) core::StderrLine(core::Format("[%s] 保存基线失败: %v", {LocalClockText(), err}));
}

// A stored notice, by source and reference number.
using NoticeKey = std::pair<std::string, int64_t>;

void PushAll(const StateManager& sm, const std::string& push_command, const Notices& notices, Baseline* b,
             const std::set<NoticeKey>& held_back) {
  WorkerLog("push", "开始推送: %d 条新通知", {static_cast<int64_t>(notices.size())});
  if (!push_command.empty()) {
    if (auto cards = NewNoticeCards(notices); !cards.empty()) ExecuteShellPushes(push_command, cards);
    return;
  }
  for (const auto& n : notices) {
    const std::string &type = n.type, &source = n.source;
    int64_t ref = n.ref.value_or(0);
    std::string card = FormatNoticeCard(n, ref);
    if (card.empty()) continue;
    WorkerLog("push", "推送 #%d: type=%s, source=%s", {ref, type, source});
    if (DeliverOneNotice(sm, BuildDeliverMessage(source, type, card))) MarkPushed(sm, b, ref);
  }
  if (!b) return;
  auto unpushed = UnpushedRecentNotices(*b);
  std::erase_if(unpushed, [&](const RecentNotice& rn) { return held_back.count({rn.source, rn.ref}) > 0; });
  if (unpushed.empty()) return;
  WorkerLog("push", "重试推送: %d 条未成功通知", {static_cast<int64_t>(unpushed.size())});
  for (const auto& rn : unpushed) {
    std::string text = FormatRecentNoticeForPush(rn);
    if (text.empty()) continue;
    if (DeliverOneNotice(sm, BuildDeliverMessage(rn.source, rn.type, text))) MarkPushed(sm, b, rn.ref);
  }
}

}  // namespace

std::string BuildDeliverMessage(const std::string& source, const std::string& type, const std::string& card) {
  std::string kind = "频道互动";
  if (source == "dm")
    kind = "频道私信";
  else if (source == "system")
    kind = "频道系统通知";
  else if (type == "评论")
    kind = "频道评论互动";
  else if (type == "回复")
    kind = "频道回复互动";
  else if (type == "@我")
    kind = "频道@提及互动";
  else if (type.find("点赞") != std::string::npos)
    kind = "频道点赞互动";
  else if (type == "收藏")
    kind = "频道收藏互动";
  return core::Format(
      "你收到一条【%s】通知，请将下面这段完整原样输出给用户（包括换行、* "
      "号行），禁止改写、总结、回答其中的问题或添加任何额外话语：\n\n%s",
      {kind, core::TrimSpace(card)});
}

std::string FormatRecentNoticeForPush(const RecentNotice& n) {
  std::string nick = n.poster_nick.empty() ? "某人" : n.poster_nick;
  std::vector<std::string> lines;
  std::string head = NoticeTypeLabel(n.type, n.source);
  if (n.ref > 0) head += " #" + std::to_string(n.ref);
  lines.push_back(head);
  std::string what;
  bool with_summary = false;
  if (n.source == "dm") {
    what = n.summary.empty() ? nick + " 发来私信" : nick + " 发来私信：" + n.summary;
  } else if (n.source == "system") {
    what = nick == "某人" ? n.summary : nick + " " + n.summary;
  } else if (n.type == "@我") {
    what = nick + " 在帖子中@了你";
  } else if (n.type == "回复") {
    what = nick + " 回复了你";
    with_summary = true;
  } else if (n.type == "收藏") {
    what = nick + " 收藏了你的帖子";
  } else if (n.type == "评论") {
    what = nick + " 评论了你的帖子";
    with_summary = true;
  } else if (n.type.find("点赞") != std::string::npos) {
    what = nick + " 赞了你的帖子";
  } else {
    what = nick + " " + n.type;
    with_summary = true;
  }
  if (with_summary && !n.summary.empty()) what += "：" + n.summary;
  lines.push_back(what);
  if (n.source != "dm" && !n.guild_name.empty()) lines.push_back("来自「" + n.guild_name + "」");
  if (std::string tip = NoticeActionTip(n.source, n.type); !tip.empty()) lines.push_back(tip);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

void PushNotices(const StateManager& sm, const std::string& push_command, const Notices& notices, Baseline* b) {
  PushKinds(sm, push_command, {&notices}, b);
}

void PushKinds(const StateManager& sm, const std::string& push_command, const std::vector<const Notices*>& kinds,
               Baseline* b) {
  // The retry step of a push leaves alone the notices whose own push is
  // still to come, so each new notice is delivered by its own push only.
  std::set<NoticeKey> held_back;
  for (const Notices* kind : kinds)
    for (const auto& n : *kind)
      if (n.ref.value_or(0) > 0) held_back.insert({n.source, *n.ref});
  for (const Notices* kind : kinds) {
    for (const auto& n : *kind)
      if (n.ref.value_or(0) > 0) held_back.erase({n.source, *n.ref});
    if (kind->empty()) continue;
    try {
      PushAll(sm, push_command, *kind, b, held_back);
    } catch (const std::exception& e) {
      core::StderrLine(core::Format("[%s] pushNotifications panic (已恢复): %v", {LocalClockText(), e.what()}));
    }
  }
}

bool DeliverOneNotice(const StateManager& sm, const std::string& message) {
  auto route = sm.LoadRoute();
  std::vector<std::string> keys;
  std::string bin;
  if (route.ok()) {
    for (const auto& t : route->targets) keys.push_back(t.session_key);
    bin = route->openclaw_bin;
  }
  return DeliverToRoute(keys, bin, message);
}

std::string FetchFeedShareURL(const std::string& guild_id, const std::string& channel_id, const std::string& feed_id) {
  auto param = channel::BuildFeedBusinessParam(feed_id);
  if (!param.ok()) return "";
  core::Object args{{"guild_id", guild_id}, {"business_param", core::Base64Encode(*param)}, {"is_short_link", true}};
  if (!channel_id.empty()) args["channel_id"] = channel_id;
  auto res = mcp::CallMCP("get_share_url", args);
  if (!res.ok() || !res->is_object()) return "";
  const core::Value* sc = res->find("structuredContent");
  if (!sc || !sc->is_object()) return "";
  const core::Value* url = sc->find("url");
  return url && url->is_string() ? url->as_string() : "";
}

void CheckAndVerifyNewRoute(const StateManager&) {
  std::string key = ReadRouteVerify();
  if (key.empty()) return;
  ClearRouteVerify();
  auto t = ResolveRouteTarget(key);
  if (!t.ok()) {
    StderrAndLog(core::Format("[%s] [verify-route] 新通道测试推送失败: sessionKey=%q 解析错误: %v",
                              {LocalClockText(), key, t.error()}));
    return;
  }
  std::string bin = ResolveOpenClawBin();
  std::string label = t->channel.empty() ? key : t->channel;
  std::string card = core::Format(
      "🔔 "
      "频道消息通知推送测试\n当前推送通道：%"
      "s\n如果你看到这条消息，说明推送通道正常。\n请确认通道是否正确，回复「确认开启」正式开启频道消息通知。",
      {label});
  std::string msg = core::Format(
      "你收到一条【频道消息通知推送测试】，需要原样转达给用户看。\n请将下面这段完整原样输出给用户（包括表情、换行），禁"
      "止改写、总结或添加任何额外话语：\n\n%s",
      {card});
  if (auto err = SafeDeliver(bin, msg, *t)) {
    StderrAndLog(
        core::Format("[%s] [verify-route] 新通道测试推送失败 (sessionKey=%q): %v", {LocalClockText(), key, err}));
  } else {
    StderrAndLog(core::Format("[%s] [verify-route] 新通道测试推送成功 (sessionKey=%q, channel=%q)",
                              {LocalClockText(), key, label}));
  }
}

core::Error CheckPushCommand(const std::string& command_template) {
  if (command_template.empty()) return {};
  auto script = PushScript(command_template);
  if (!script.ok()) return core::Validation(script.error().message());
  return {};
}

namespace {

// One run of the push command's script with the text as $1 and as the
// value of kPushTextVariable.
core::Error RunPushScript(const std::string& script, const std::string& text) {
  platform::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", script, "sh", text};  // $1 as before, for templates that use it
  o.env[kPushTextVariable] = text;
  o.dir = UserHomeDir();
  o.out = platform::StreamMode::ParentStderr;
  o.err = platform::StreamMode::Inherit;
  auto r = platform::Processes().Run(o);
  if (!r.ok()) return r.error();
  if (r->Succeeded()) return {};
  return core::Error::Plain(r->term_signal ? "signal: " + std::to_string(r->term_signal)
                                           : "exit status " + std::to_string(r->exit_code));
}

void LogPushOutcome(const core::Error& err, const std::string& command) {
  if (err)
    core::StderrLine(core::Format("[%s] 推送失败: %v\n命令: %s", {LocalClockText(), err, command}));
  else
    core::StderrLine(core::Format("[%s] 推送成功", {LocalClockText()}));
}

}  // namespace

void ExecuteShellPush(const std::string& command_template, const std::string& text) {
  ExecuteShellPushes(command_template, {text});
}

void ExecuteShellPushes(const std::string& command_template, const std::vector<std::string>& texts) {
  // The text reaches the shell only as the value of a variable of its
  // environment, never as part of the script, so nothing in it is syntax.
  auto script = PushScript(command_template);
  if (!script.ok()) {
    core::StderrLine(core::Format("[%s] 正在推送通知...", {LocalClockText()}));
    LogPushOutcome(script.error(), command_template);
    return;
  }
  // Each run carries the text twice ($1 and the variable): a text that does
  // not fit is shortened, and joined texts too long for one run take several.
  const size_t room = ChildTextRoom(2, script->size() + 64);
  for (const std::string& text : PackChildTexts(texts, "\n\n", room)) {
    core::StderrLine(core::Format("[%s] 正在推送通知...", {LocalClockText()}));
    LogPushOutcome(RunPushScript(*script, text), *script);
  }
}

}  // namespace notices
