// push-group-dm-msg: a direct message to a member, in the context of a
// guild both are in. The recipient can be named by the number of a stored
// direct-message notice; its conversation's last message then tells the
// peer and the source guild.
#include <string>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"
#include "notices/baseline.h"
#include "notices/state.h"

namespace commands::manage {

namespace {

// The text limit in code points, as counted by CodePoints.
constexpr size_t kMaxText = 1900;

// Both fields stay empty until the message scan fills them.
struct DMRefResolved {
  std::string peer_tiny_id;
  std::string source_guild_id;
};

core::Error Plain(const std::string& text) { return core::Error::Plain(text); }

// The last sequence of the stored DM channel whose guild id matches. It is "1" when there is no DM
// baseline, no match, or an empty last_seq.
std::string ConversationSeq(const notices::Baseline& b, const std::string& guild_id) {
  if (b.dm) {
    for (const auto& c : b.dm->channels) {
      if (c.guild_id == guild_id) return c.last_seq.empty() ? "1" : c.last_seq;
    }
  }
  return "1";
}

// need_peer: the caller gave no peer, so the one found in the history is
// what the message goes to.
core::Result<DMRefResolved> ResolveDMRefParams(int64_t ref, bool need_peer) {
  const auto state = notices::NewStateManager(notices::DefaultNoticeDir());
  if (!state.IsActive()) return core::Validation("频道消息通知未开启，无法通过 --ref 查找私信");
  auto baseline = state.GetBaselineManager().Load();
  if (!baseline.ok()) return Plain(core::Format("读取通知基线失败: %v", {baseline.error()}));
  // The notice must exist, come from the "dm" source and carry both a guild and a channel id.
  const notices::RecentNotice* notice = notices::FindRecentNoticeByRef(*baseline, ref);
  if (!notice) return core::Validation(core::Format("未找到编号 #%d 的通知记录", {ref}));
  if (notice->source != "dm") return core::Validation(core::Format("#%d 不是私信通知", {ref}));
  if (notice->guild_id.empty() || notice->channel_id.empty()) {
    return core::Validation(core::Format("#%d 缺少私信会话信息", {ref}));
  }
  // Without the user's own tiny id every member of the conversation looks
  // like the peer, the user included; refuse rather than guess.
  auto st = state.LoadState();
  // A failed state load counts as a missing id. With need_peer false the scan goes on, and an
  // empty my_id excludes no member.
  const std::string my_id = st.ok() ? st->my_tiny_id : "";
  if (my_id.empty() && need_peer) {
    return core::Validation("无法确定当前账号的 tinyId，不能从私信会话中区分对方；请通过 --peer-tiny-id 指定接收人");
  }

  // The same sequence is sent as begin and end, so the query asks for a single message.
  const std::string seq = ConversationSeq(*baseline, notice->guild_id);
  auto res = mcp::CallMCP("query_guild_channel_msg",
                          core::Object{{"guildChannelParam", core::Object{{"guildId", notice->guild_id},
                                                                          {"channelId", notice->channel_id},
                                                                          {"beginSeq", seq},
                                                                          {"endSeq", seq}}},
                                       {"directMessageFlag", int64_t{1}}});
  if (!res.ok()) return Plain(core::Format("查询私信消息失败: %v", {res.error()}));

  const core::Value content(channel::GetStructuredContent(*res));
  const core::Value* history = content.find("guildChannelMsg");
  if (!history || !history->is_object()) return Plain("私信消息漫游返回数据异常");
  const core::Value* msgs = history->find("msgs");
  // Both a missing list and an empty one end the search with a plain error.
  if (!msgs || msgs->kind() != core::Kind::List || msgs->as_list().empty()) {
    return Plain("私信消息漫游无消息记录");
  }
  DMRefResolved out;
  for (const auto& msg : msgs->as_list()) {
    const core::Value* ext = msg.is_object() ? msg.find("extInfo") : nullptr;
    if (!ext || !ext->is_object()) continue;
    // A source guild id from extInfo overwrites an earlier one; a member's is used only while none
    // is known.
    if (std::string g = channel::FirstStr(*ext, {"sourceGuildId", "source_guild_id"}); !g.empty()) {
      out.source_guild_id = g;
    }
    std::string peer;
    const core::Value* members = ext->find("directMessageMembers");
    if (members && members->kind() == core::Kind::List) {
      for (const auto& m : members->as_list()) {
        if (!m.is_object()) continue;
        if (out.source_guild_id.empty()) {
          out.source_guild_id = channel::FirstStr(m, {"sourceGuildId", "source_guild_id"});
        }
        const std::string id = core::FirstReplyText(m, {"tinyid", "tinyId", "tiny_id"}, core::kNonEmptyText);
        // The last member other than the user wins within a message.
        if (!id.empty() && id != my_id) peer = id;
      }
    }
    // The first message that yields a peer ends the scan, together with the source guild id found
    // so far.
    if (!peer.empty()) {
      out.peer_tiny_id = peer;
      break;
    }
  }
  if (out.peer_tiny_id.empty()) return Plain("无法从私信消息中提取对方 tinyId");
  // The notice's own guild id is not used as a fallback; only a sourceGuildId from the messages
  // counts.
  if (out.source_guild_id.empty()) {
    return Plain(
        core::Format("无法从私信消息中提取 sourceGuildId（DM guild_id=%s 不可直接用于发送私信）", {notice->guild_id}));
  }
  return out;
}

}  // namespace

core::HandlerResult PushGroupDmMsg(const core::Params& params) {
  std::string peer = core::GetStr(params, "peer_tiny_id");
  std::string guild = core::GetStr(params, "source_guild_id");
  const std::string text = core::GetStr(params, "text");
  const int64_t ref = core::GetInt(params, "ref", 0);
  if (text.empty()) return Fail(core::Validation("参数 text 不能为空"));
  // Length is checked in code points, not bytes, before any lookup or call.
  if (CodePoints(text) > kMaxText) return Fail(core::Validation("输入过长，不能超过1900个字符"));
  // The ref is consulted only when a value is missing and ref is positive. Values given explicitly
  // are never overwritten.
  if ((peer.empty() || guild.empty()) && ref > 0) {
    // Passing peer.empty() means a caller who named the peer does not need the user's own tiny id.
    auto resolved = ResolveDMRefParams(ref, peer.empty());
    if (!resolved.ok()) return Fail(resolved.error());
    if (peer.empty()) peer = resolved->peer_tiny_id;
    if (guild.empty()) guild = resolved->source_guild_id;
  }
  if (peer.empty()) {
    return Fail(core::Validation("参数 peer_tiny_id 不能为空（请通过 --peer-tiny-id 或 --ref 提供）"));
  }
  if (guild.empty()) {
    return Fail(core::Validation("参数 source_guild_id 不能为空（请通过 --source-guild-id 或 --ref 提供）"));
  }
  auto res = mcp::CallMCP("push_group_normal_dm_msg",
                          core::Object{{"peerTinyId", peer}, {"sourceGuildId", guild}, {"text", text}});
  if (!res.ok()) return Fail(res.error());
  // The whole result is returned, not its structured content.
  return Done(*res, "消息已发送");
}

}  // namespace commands::manage
