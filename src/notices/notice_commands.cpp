// check-notices, get-recent-notices and deal-notice.
#include <ctime>

#include "channel/convert.h"
#include "core/format.h"
#include "core/handler_fail.h"
#include "core/io.h"
#include "core/params.h"
#include "mcp/client.h"
#include "notices/commands.h"
#include "notices/guard.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "platform/clock.h"

namespace notices {
namespace {

// check-notices and get-recent-notices return this validation failure when the subscription is
// inactive. deal-notice does not check activity.
constexpr const char* kNotOn = "频道消息通知未开启，请先执行 notices-on 开启";

using core::Fail;

// The message layout passes no columns. The table layouts pass (title, field, width) triples.
core::DisplayHint Hint(std::string layout, std::string summary, std::vector<core::Column> cols = {}) {
  core::DisplayHint h;
  h.layout = std::move(layout);
  h.summary = std::move(summary);
  h.columns = std::move(cols);
  return h;
}

// "hh:mm:ss" local time.
std::string ClockHMS() {
  // localtime_r fills the caller's struct instead of shared static storage. "hh:mm:ss" plus its
  // terminator fits the 16-byte buffer.
  time_t now = static_cast<time_t>(platform::NowUnix());
  struct tm t {};
  localtime_r(&now, &t);
  char buf[16];
  strftime(buf, sizeof buf, "%H:%M:%S", &t);
  return buf;
}

}  // namespace

// The steps run in a fixed order: activity check, worker guard, state load, then a locked baseline
// load, polls and save. Only a failed interaction poll fails the command. After the lock is
// released, the found notices become the new_notices list and a table summary.
core::HandlerResult CheckNewNotices(const core::Params& params) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  if (!NoticesActive(sm)) return Fail(core::Validation(kNotOn));
  // Only the statuses "restarted" and "failed" change the reply, adding a daemon_guard object and
  // adjusting the summary. Any other status adds nothing.
  std::string guard = GuardWorker(BuildWorkerArgs(params)).status;
  auto st = sm.LoadState();
  if (!st.ok()) return Fail(core::Error::Plain("读取订阅状态失败: " + st.error().message()));
  auto bm = sm.GetBaselineManager();
  Notices found;
  {
    // The lock covers load, all three polls and the save, so the baseline is read and written as
    // one unit. It is released before the reply is built.
    auto lock = bm.Lock();
    auto b = bm.Load();
    if (!b.ok()) return Fail(core::Error::Plain("读取基线失败: " + b.error().message()));
    auto interact = PollOnce(*b, *st);
    if (!interact.ok()) return Fail(interact.error());
    found = *interact;
    // System and DM poll errors are dropped without a message. Interaction notices come first in
    // the output, then system, then DM.
    if (auto s = PollSystemNotices(*b); s.ok()) found.insert(found.end(), s->begin(), s->end());
    if (auto d = PollDMNotices(*b, *st); d.ok()) found.insert(found.end(), d->begin(), d->end());
    // A failed save is only logged to stderr with a clock stamp. The reply still reports what was
    // found.
    if (auto err = bm.Save(*b)) {
      core::StderrLine(core::Format("[%s] 保存基线失败: %v", {ClockHMS(), err}));
    }
  }
  int64_t count = static_cast<int64_t>(found.size());
  // new_count and has_new are always present. summary and new_notices are added only when count >
  // 0.
  core::Object data{{"new_count", count}, {"has_new", count > 0}};
  if (count > 0) {
    data["summary"] = FormatNewNotices(found);
    data["new_notices"] = core::Value(NoticeObjects(found));
  }
  if (guard == "restarted") {
    data["daemon_guard"] =
        core::Object{{"status", "recovered"}, {"message", "频道通知服务检测到异常，已自动恢复，你可以继续正常使用。"}};
  } else if (guard == "failed") {
    data["daemon_guard"] = core::Object{
        {"status", "error"}, {"message", "频道通知服务出现异常，自动恢复未成功。请重新执行 notices-on 开启。"}};
  }
  core::DisplayHint hint;
  if (count > 0) {
    std::string summary = core::Format("发现 %d 条新的频道通知", {count});
    if (guard == "restarted") summary += "（通知服务已自动恢复正常）";
    hint = Hint("table", summary,
                {{"类型", "type", 12},
                 {"Brivant频道", "guild_name", 16},
                 {"内容摘要", "summary", 30},
                 {"时间", "create_time", 20}});
  } else {
    hint = Hint("message", guard == "restarted" ? "暂无新通知。频道通知服务已自动恢复正常" : "暂无新的频道通知");
  }
  return {core::Value(std::move(data)), std::move(hint), {}};
}

// Reads only the interaction source's recent_notices from the baseline. It takes no lock and does
// no polling.
core::HandlerResult GetRecentNotices(const core::Params&) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  if (!NoticesActive(sm)) return Fail(core::Validation(kNotOn));
  auto b = sm.GetBaselineManager().Load();
  if (!b.ok()) return Fail(core::Error::Plain("读取通知基线失败: " + b.error().message()));
  core::List rows;
  auto it = b->sources.find(kSourceInteract);
  std::string prefix = core::BinaryName() + (core::FlatDomains() ? " feed" : " kiv feed");
  if (it != b->sources.end()) {
    for (const auto& n : it->second.recent_notices) {
      core::Object row{{"ref", n.ref},
                       {"type", n.type},
                       {"guild_name", n.guild_name},
                       {"guild_id", n.guild_id},
                       {"poster_nick", n.poster_nick},
                       {"summary", n.summary},
                       {"feed_id", n.feed_id}};
      // Optional identifiers are added only when non-empty, so rows differ in their keys.
      if (!n.feed_author_id.empty()) row["feed_author_id"] = n.feed_author_id;
      if (!n.feed_create_time.empty()) row["feed_create_time"] = n.feed_create_time;
      if (!n.channel_id.empty()) row["channel_id"] = n.channel_id;
      if (!n.poster_id.empty()) row["poster_id"] = n.poster_id;
      // Comment, reply and mention rows with a feed id get a reply_hint. For example, feed "F1" in
      // guild "G2" yields "<prefix> get-feed-detail --feed-id F1 --guild-id G2" inside the hint.
      if (!n.feed_id.empty() && (n.type == "评论" || n.type == "回复" || n.type == "@我")) {
        std::string cmd = core::Format("%s get-feed-detail --feed-id %s", {prefix, n.feed_id});
        if (!n.guild_id.empty()) cmd += " --guild-id " + n.guild_id;
        row["reply_hint"] =
            core::Format("先执行 `%s` 获取帖子详情和评论列表，再调用 do-comment 或 do-reply 发送回复", {cmd});
      }
      rows.push_back(std::move(row));
    }
  }
  // A missing interaction source and an empty list both end here, with count 0 and an empty list
  // rather than a failure.
  if (rows.empty()) {
    return {core::Value(core::Object{{"count", int64_t{0}}, {"notices", core::List{}}}),
            Hint("message", "暂无最近的通知记录"),
            {}};
  }
  int64_t count = static_cast<int64_t>(rows.size());
  return {core::Value(core::Object{{"count", count}, {"notices", std::move(rows)}}),
          Hint("table", core::Format("最近 %d 条通知记录", {count}),
               {{"#", "ref", 4},
                {"类型", "type", 8},
                {"频道", "guild_name", 16},
                {"操作者", "poster_nick", 12},
                {"内容", "summary", 30}}),
          {}};
}

// The action is not checked against agree/refuse; it goes to deal_notice as given. An explicit
// notice_id wins over ref, and a ref of 0 or below is ignored.
core::HandlerResult DealNotice(const core::Params& params) {
  std::string action = core::OptionalStr(params, "action_id", "");
  if (action.empty()) return Fail(core::Validation("action-id 不能为空，可选值: agree, refuse"));
  std::string notice_id = core::OptionalStr(params, "notice_id", "");
  int64_t ref = core::GetInt(params, "ref", 0);
  if (notice_id.empty() && ref > 0) {
    StateManager sm = NewStateManager(DefaultNoticeDir());
    auto b = sm.GetBaselineManager().Load();
    if (!b.ok()) return Fail(core::Error::Plain("读取通知基线失败: " + b.error().message()));
    const RecentNotice* n = FindRecentNoticeByRef(*b, ref);
    if (!n) return Fail(core::Validation(core::Format("未找到编号 #%d 的通知记录", {ref})));
    // Only recent notices carrying a notice_id can be acted on; others fail with "not an
    // actionable system notice".
    if (n->notice_id.empty()) return Fail(core::Validation(core::Format("#%d 不是可操作的系统通知", {ref})));
    notice_id = n->notice_id;
  }
  if (notice_id.empty()) return Fail(core::Validation("需要提供 --notice-id 或 --ref 参数"));
  auto res = mcp::CallMCP("deal_notice", {{"noticeId", notice_id}, {"actionId", action}});
  if (!res.ok()) return Fail(res.error());
  // "agree" and "refuse" map to their Chinese words. Any other action is echoed unchanged in the
  // summary.
  std::string word = action == "agree" ? "同意" : action == "refuse" ? "拒绝" : action;
  return {core::Value(channel::GetStructuredContent(*res)),
          Hint("message", core::Format("已%s该申请 (noticeId=%s)", {word, notice_id})),
          {}};
}

}  // namespace notices
