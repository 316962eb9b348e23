// Guild reads: profile, channels, share links and share-link targets.
#include <string>

#include "channel/convert.h"
#include "channel/guild_info.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "commands/manage/url.h"
#include "core/build_config.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

std::string AvatarURL(const std::string& guild_id, const std::string& version) {
  return std::string("https://") + build::kAvatarHost + "/" + guild_id + "/100?t=" + version;
}

// Moves the face sequence of a guild record into an "avatarUrl".
void ExtractAvatar(core::Object& record, const std::string& guild_id) {
  // All six spellings of the face sequence are taken out of the record. The URL is added only when
  // one of them held a value, so a record without one gets no avatarUrl.
  const core::Value seq = core::TakeMembers(
      record, {"faceSeq", "face_seq", "uint64FaceSeq", "uint64_face_seq", "uint32FaceSeq", "uint32_face_seq"});
  if (!seq.is_null()) record["avatarUrl"] = AvatarURL(guild_id, core::FormatV(seq));
}

// Uses the nested guildInfo or guild_info map when there is one, otherwise the record itself.
void ProcessGuildInfoAvatar(core::Object& record, const std::string& guild_id) {
  core::Value* info = core::FirstMember(record, {"guildInfo", "guild_info"}, core::kMapMember);
  ExtractAvatar(info ? info->as_object() : record, guild_id);
}

// The first of `keys` whose member is a generic list.
core::List* FirstGenericList(core::Object& m, std::initializer_list<std::string_view> keys) {
  // Returns null when no key holds a list, so callers can test the result and fall through to the
  // next shape.
  core::Value* v = core::FirstMember(m, keys, core::kListMember);
  return v ? &v->as_list() : nullptr;
}

// Tries three reply shapes in order and stops at the first that matches: a guildInfos list, an
// rspGuildInfo list whose items hold msgGuildInfo, or a single record. Every record gets the
// requested guild_id in its URL, not an id read from the record.
void InjectAvatarURL(core::Object& content, const std::string& guild_id) {
  if (core::List* list = FirstGenericList(content, {"guildInfos", "guild_infos"})) {
    for (auto& item : *list) {
      if (item.is_object()) ProcessGuildInfoAvatar(item.as_object(), guild_id);
    }
    return;
  }
  if (core::List* list = FirstGenericList(content, {"rspGuildInfo", "rsp_guild_info"})) {
    for (auto& item : *list) {
      // Both spellings of the inner record get their avatar.
      for (std::string_view inner : {"msgGuildInfo", "msg_guild_info"}) {
        if (core::Value* info = core::FirstMember(item, {inner}, core::kMapMember))
          ExtractAvatar(info->as_object(), guild_id);
      }
    }
    return;
  }
  ProcessGuildInfoAvatar(content, guild_id);
}

// Replaces the visitor-interaction switch by the guild's public/private type.
void InjectGuildType(core::Object& content) {
  // Only the camel-case spellings of the list and the inner record are read here.
  core::List* list = FirstGenericList(content, {"rspGuildInfo"});
  if (!list) return;
  for (auto& item : *list) {
    if (!item.is_object()) continue;
    auto it = item.as_object().find("msgGuildInfo");
    if (it == item.as_object().end() || !it->second.is_object()) continue;
    core::Object& info = it->second.as_object();
    const core::Value sw = core::TakeMembers(info, {"uint32VistorInteractionAllSwitch", "vistorInteractionAllSwitch"});
    // A switch with bit 0x20 set means public; a missing switch means private.
    const bool is_public = !sw.is_null() && (ToInt(&sw) & 0x20) != 0;
    info["guildType"] = is_public ? "公开Brivant频道" : "私密Brivant频道";
  }
}

// Reduces the reply to one flat record. guild_id is always set. The chosen fields of the first
// record's inner map are copied under snake-case names, followed by guild_type, avatar_url, and
// share_url when it is not empty.
core::Object FlattenGuildInfo(const core::Object& content, const std::string& guild_id, const std::string& share_url) {
  core::Object out{{"guild_id", guild_id}};
  const core::Value root(content);
  // Of both spellings of the list, the later one's record wins.
  auto inner_of = [&root](std::string_view list_key) {
    // Only the first item of the list is used; an item without an inner map gives no record.
    const core::Value* first = core::FirstListItem(root, list_key);
    return first ? core::FirstMap(*first, {"msgGuildInfo", "msg_guild_info"}) : nullptr;
  };
  // rsp_guild_info is tried first; rspGuildInfo is used only when that gives nothing.
  const core::Value* inner = inner_of("rsp_guild_info");
  if (!inner) inner = inner_of("rspGuildInfo");
  if (inner) {
    struct Field {
      const char* out;
      std::string_view a, b;
      bool non_empty;  // true: not null nor blank text; false: not null
    };
    // Text fields must be non-blank to be copied. Number fields need only be non-null, so a member
    // count of 0 is kept.
    static const Field kFields[] = {
        {"name", "bytesGuildName", "bytes_guild_name", true},
        {"profile", "bytesProfile", "bytes_profile", true},
        {"guild_number", "bytesGuildNumber", "bytes_guild_number", true},
        {"member_count", "uint32MemberNum", "uint32_member_num", false},
        {"create_time", "uint64CreateTime", "uint64_create_time", false},
    };
    for (const auto& f : kFields) {
      const core::Value* v =
          core::FirstMember(*inner, {f.a, f.b}, f.non_empty ? core::kNonBlankMember : core::kNonNullMember);
      if (v) out[f.out] = *v;
    }
    if (const core::Value* t = inner->find_non_null("guildType")) out["guild_type"] = *t;
    const core::Value* avatar = inner->find("avatarUrl");
    // avatar_url always gets a value: without an injected avatarUrl, the link falls back to
    // version "0".
    out["avatar_url"] = !IsEmptyStr(avatar) ? *avatar : core::Value(AvatarURL(guild_id, "0"));
  } else {
    out["avatar_url"] = AvatarURL(guild_id, "0");
  }
  if (!share_url.empty()) out["share_url"] = share_url;
  return out;
}

// Builds a get_guild_info request for a single guild; info_filter selects which fields come back.
core::Object GuildInfoRequest(const std::string& guild_id, core::Object info_filter) {
  return core::Object{
      {"filter", core::Object{{"info", std::move(info_filter)}}},
      {"req_guild_infos", core::List{core::Object{{"guild_id", guild_id}}}},
  };
}

}  // namespace

core::HandlerResult GetGuildInfo(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto res = mcp::CallMCP("get_guild_info", GuildInfoRequest(*gid, channel::GuildInfoFilter()));
  if (!res.ok()) return Fail(res.error());
  core::Object content = DecodedContent(std::move(*res));
  // Order matters: avatarUrl and guildType must be in the content before FlattenGuildInfo reads
  // them.
  InjectAvatarURL(content, *gid);
  InjectGuildType(content);
  const std::string share = FetchGuildShareURL(*gid);
  // Timestamps such as create_time are made readable only after flattening.
  core::Value data = channel::HumanizeTimestamps(FlattenGuildInfo(content, *gid, share));
  core::DisplayHint hint;
  hint.layout = "detail";
  hint.summary = core::Format("Brivant频道 %s 的资料", {*gid});
  return {std::move(data), std::move(hint), {}};
}

core::HandlerResult GetGuildChannelList(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto res = mcp::CallMCP("get_guild_channel_list", core::Object{{"guild_ids", core::List{core::Value(*gid)}}});
  if (!res.ok()) return Fail(res.error());
  core::Value content(DecodedContent(std::move(*res)));
  core::ObjectList rows;
  // Both spellings of the guild list, and of each guild's channel list, are read. Rows from either
  // shape end up in the same table.
  for (const char* guilds_key : {"guildInfoList", "guild_info_list"}) {
    core::Value* guilds = content.find(guilds_key);
    if (!guilds || guilds->kind() != core::Kind::List) continue;
    for (auto& guild : guilds->as_list()) {
      if (!guild.is_object()) continue;
      for (const char* channels_key : {"channelList", "channel_list"}) {
        core::Value* channels = guild.find(channels_key);
        if (!channels || channels->kind() != core::Kind::List) continue;
        // Grows the capacity once per channel list before its rows are added.
        rows.reserve(rows.size() + channels->as_list().size());
        for (auto& ch : channels->as_list()) {
          if (!ch.is_object()) continue;
          // Each channel is read once: its name moves into the row and the
          // rest is freed at once, so a long list is not held twice.
          core::Object::Members row;  // in key order
          row.reserve(3);
          if (const auto* id = core::FirstMember(ch, {"channelId", "channel_id"})) {
            // The id becomes text through FormatV, whatever its JSON type.
            row.emplace_back("channel_id", core::FormatV(*id));
          }
          if (core::Value* name = core::FirstMember(ch, {"channelName", "channel_name"}))
            row.emplace_back("channel_name", std::move(*name));
          // Every row gets the requested guild id, not an id read from the reply.
          row.emplace_back("guild_id", *gid);
          ch = core::Value();
          rows.push_back(core::Object::FromMembers(std::move(row)));
        }
      }
    }
  }
  // The count is taken here, before rows is moved into data below.
  const int64_t count = static_cast<int64_t>(rows.size());
  core::Object data;  // filled member by member: a braced list would copy the rows
  // No channels gives null rather than an empty list.
  data["channels"] = rows.empty() ? core::Value() : core::Value(std::move(rows));
  data["count"] = count;
  data["guild_id"] = *gid;
  core::DisplayHint hint;
  hint.layout = "table";
  hint.columns = {{"版块名称", "channel_name", 20}, {"版块 ID", "channel_id", 14}};
  hint.summary = core::Format("Brivant频道 %s 共 %d 个版块", {*gid, count});
  return {std::move(data), std::move(hint), {}};
}

core::HandlerResult GetGuildShareURL(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  // FetchGuildShareURL returns "" on failure, so share_url can be an empty string here; the other
  // handlers leave it out instead.
  core::Object data{{"guild_id", *gid}, {"share_url", FetchGuildShareURL(*gid)}};
  core::DisplayHint hint;
  hint.layout = "detail";
  hint.summary = core::Format("Brivant频道 %s 的分享链接", {*gid});
  return {std::move(data), std::move(hint), {}};
}

core::HandlerResult GetShareInfo(const core::Params& params) {
  const std::string raw = core::GetStr(params, "url");
  auto u = ParseURL(raw);
  if (!u.ok()) return Fail(core::Validation(core::Format("URL 解析失败: %v", {u.error()})));
  // The host must equal the configured share host exactly; any other host, subdomains included, is
  // refused.
  if (u->host != build::kShareHost) {
    return Fail(core::Validation(std::string("仅支持 ") + build::kShareHost + " 域名的分享链接"));
  }
  core::Object args;
  // A short link (path under /s/) is passed whole. Any other URL must carry an inviteCode query
  // value, with contentID as an optional extra.
  if (u->path.starts_with("/s/")) {
    args["shortUrl"] = raw;
  } else {
    const std::string invite = u->QueryValue("inviteCode");
    if (invite.empty()) {
      return Fail(core::Validation("URL 格式不支持：非短链且无 inviteCode 参数"));
    }
    args["inviteCode"] = invite;
    if (std::string content_id = u->QueryValue("contentID"); !content_id.empty()) {
      args["contentId"] = content_id;
    }
  }
  auto res = mcp::CallMCPRaw("get_share_info", args);
  if (!res.ok()) return Fail(res.error());
  core::Object content = DecodedContent(std::move(*res));
  const core::Value root(content);
  core::Object out;
  struct Pick {
    const char* section;
    std::initializer_list<std::pair<const char*, const char*>> keys;
  };
  // Maps reply keys to output names in two sections. A missing or non-object section is skipped,
  // and only non-null values are copied.
  const Pick picks[] = {
      {"shareGuildInfo",
       {{"guildId", "guild_id"},
        {"guildName", "guild_name"},
        {"guildProfile", "guild_profile"},
        {"memberCount", "member_count"},
        {"guildNumber", "guild_number"}}},
      {"shareFeedInfo", {{"feedId", "feed_id"}, {"title", "feed_title"}, {"channelId", "channel_id"}}},
  };
  for (const auto& pick : picks) {
    const core::Value* section = root.find(pick.section);
    if (!section || !section->is_object()) continue;
    for (const auto& [from, to] : pick.keys) {
      if (const core::Value* v = section->find_non_null(from)) out[to] = *v;
    }
  }
  core::DisplayHint hint;
  hint.layout = "detail";
  // When nothing could be picked, the whole decoded reply is returned so the caller still sees the
  // data.
  if (out.empty()) return {std::move(content), std::move(hint), {}};
  return {std::move(out), std::move(hint), {}};
}

std::optional<core::Object> FetchGuildInfoBrief(const std::string& guild_id) {
  // Every field flag is set to 1, so the reply carries create time, member count, name, profile,
  // number and face sequence.
  core::Object filter{
      {"uint32_create_time", int64_t{1}}, {"uint32_member_num", int64_t{1}},   {"uint32_guild_name", int64_t{1}},
      {"uint32_profile", int64_t{1}},     {"uint32_guild_number", int64_t{1}}, {"uint32_face_seq", int64_t{1}},
  };
  auto res = mcp::CallMCP("get_guild_info", GuildInfoRequest(guild_id, std::move(filter)));
  // A failed call gives nullopt instead of an error, so callers can skip enrichment.
  if (!res.ok()) return std::nullopt;
  const core::Value content(DecodedContent(std::move(*res)));
  // Accepts the first record from any of the four list spellings.
  const core::Value* first =
      core::FirstListMap(content, {"rspGuildInfo", "rsp_guild_info", "guildInfos", "guild_infos"});
  if (!first) return std::nullopt;
  // Returns the inner map under any of the four spellings; a record without one is returned as it
  // is.
  if (const core::Value* m = core::FirstMap(*first, {"msgGuildInfo", "msg_guild_info", "guildInfo", "guild_info"}))
    return m->as_object();
  return first->as_object();
}

}  // namespace commands::manage
