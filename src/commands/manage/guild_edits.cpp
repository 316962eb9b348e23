// Creating a guild (avatar, name, profile; name and profile generated from
// a theme when not given), editing its name, profile, avatar and number,
// and leaving it.
#include <string>
#include <string_view>
#include <vector>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/json.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "core/utf8.h"
#include "mcp/client.h"
#include "platform/fs.h"

namespace commands::manage {

namespace {

// Six name suffixes; GenerateGuildName picks one with StableIndex(theme, 6), so that modulus must
// match this count.
const char* const kSuffixes[] = {"同好会", "研究所", "俱乐部", "小宇宙", "实验室", "星球"};
// Four profile templates, each with two %s slots: the theme goes in first, then the public or
// private kind. GenerateGuildProfile picks one with StableIndex(theme, 4).
const char* const kProfileTemplates[] = {
    "一个围绕%s展开交流、分享与结识同好的%s。",
    "欢迎来到%s主题%s，这里适合讨论、记录和分享灵感。",
    "专注于%s的%s，适合同好聊天、沉淀经验与发起活动。",
    "以%s为核心的%s，欢迎一起交流见解、分享内容和认识新朋友。",
};

// Sums the decoded runes of s and takes the sum modulo n, so the same theme always picks the same
// suffix and template. For ASCII each rune is its byte value: "ab" gives 97 + 98 = 195, which is
// index 3 for n = 6 and index 3 for n = 4. n must be nonzero.
uint64_t StableIndex(std::string_view s, uint64_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    sum += core::DecodeRune(s, i, &w);
    i += w;
  }
  return sum % n;
}

// The first n code points of s.
std::string ShortenName(std::string_view s, size_t n) {
  // Stops after n runes or at the end of s, so the cut always falls on a rune boundary and a
  // shorter s comes back whole.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t w = 1;
    core::DecodeRune(s, i, &w);
    i += w;
  }
  return std::string(s.substr(0, i));
}

// A theme longer than 8 runes is used alone and cut to 15. A shorter theme gets a suffix of 2 or 3
// runes, so the result has at most 11 runes and the cut at 15 leaves it unchanged; for example, a
// 4-rune theme plus a 3-rune suffix gives 7 runes.
std::string GenerateGuildName(const std::string& theme) {
  if (CodePoints(theme) > 8) return ShortenName(theme, 15);
  return ShortenName(theme + kSuffixes[StableIndex(theme, 6)], 15);
}

std::string GenerateGuildProfile(const std::string& theme, const std::string& type_name) {
  // Only the exact text "public" picks the public wording; ResolveCommunityType yields only
  // "public" or "private".
  const char* kind = type_name == "public" ? "公开Brivant频道" : "私密Brivant频道";
  return core::Format(kProfileTemplates[StableIndex(theme, 4)], {theme, kind});
}

struct CommunityType {
  int64_t value;
  std::string name;
};

// "community_type" wins over "visibility". After ASCII lowercasing, "2", "private" or the Chinese
// word for private give type 2; anything else, including no value at all, gives public type 1. For
// example, "PRIVATE" gives {2, "private"} and "3" gives {1, "public"}.
CommunityType ResolveCommunityType(const core::Params& params) {
  std::string t = core::GetStr(params, "community_type");
  if (t.empty()) t = core::GetStr(params, "visibility");
  t = core::ToLowerASCII(t);
  if (t == "2" || t == "private" || t == "私密") return {2, "private"};
  return {1, "public"};
}

// An image file for a guild avatar: read whole, refused unless it starts
// like a PNG, JPEG or GIF file (so that no other file gets published).
core::Result<std::string> ReadAvatar(const std::string& path, const char* read_failed) {
  auto read = platform::ReadFile(path, {.regular_only = false});
  if (!read) return core::Error::Wrap(core::Format(read_failed, {read.error().message()}), read.error());
  std::string& bytes = *read;
  const std::string_view b(bytes);
  const bool png = b.starts_with("\x89PNG\r\n\x1a\n");
  const bool jpeg = b.starts_with("\xff\xd8\xff");
  const bool gif = b.starts_with("GIF87a") || b.starts_with("GIF89a");
  if (!png && !jpeg && !gif) {
    return core::Validation(core::Format("头像文件必须是 PNG、JPEG 或 GIF 图片: %s", {path}));
  }
  return std::move(bytes);
}

// Decides whether an extracted value is usable. Empty never counts, and "0" counts only when
// zero_counts is set: a seq accepts "0", a guild id does not.
bool Counts(const std::string& v, bool zero_counts) { return !v.empty() && (zero_counts || v != "0"); }

// A value in the tool's text blocks of the form "<label>: {json}" whose
// text holds the key in double quotes.
std::string FromTextBlocks(const core::Value& result, const std::string& key, bool zero_counts) {
  const core::Value* blocks = result.find("content");
  if (!blocks || blocks->kind() != core::Kind::List) return "";
  for (const auto& block : blocks->as_list()) {
    if (!block.is_object()) continue;
    const std::string text = channel::FirstStr(block, {"text"});
    // A cheap text test comes first: only blocks that mention the quoted key are parsed. For
    // example, the text `result: {"seq":"42"}` passes for the key seq.
    if (text.find("\"" + key + "\"") == std::string::npos) continue;
    // The JSON starts after the first ": " in the text; in the example that is {"seq":"42"}, which
    // yields "42". A block that fails to parse, is not an object or lacks a usable value is
    // skipped, and the next block is tried.
    const size_t sep = text.find(": ");
    if (sep == std::string::npos) continue;
    auto v = core::ParseJSON(std::string_view(text).substr(sep + 2));
    if (!v.ok() || !v->is_object()) continue;
    if (std::string found = channel::FirstStr(*v, {key}); Counts(found, zero_counts)) return found;
  }
  return "";
}

// Structured content is tried first; the text blocks are the fallback, and there "0" is accepted
// as a seq.
std::string ExtractSeq(const core::Value& result) {
  const core::Value content(channel::GetStructuredContent(result));
  if (std::string seq = channel::FirstStr(content, {"seq"}); !seq.empty()) return seq;
  return FromTextBlocks(result, "seq", true);
}

// The new guild's id; "0" does not count.
std::string ExtractGuildID(const core::Value& result) {
  // Same order as ExtractSeq; the structured content may spell the key either guildId or guild_id.
  const core::Value content(channel::GetStructuredContent(result));
  if (std::string id = core::FirstReplyText(content, {"guildId", "guild_id"}, core::kSetIdText); !id.empty()) return id;
  return FromTextBlocks(result, "guildId", false);
}

}  // namespace

// Validates everything and reads the avatar before any remote call. It then pre-uploads the avatar
// to get a seq, creates the guild with that seq and, when an id comes back, adds a share link. An
// empty name or profile is generated from theme, so theme is required only when one of them is
// missing.
core::HandlerResult CreateThemePrivateGuild(const core::Params& params) {
  const std::string path = platform::CleanPath(core::GetStr(params, "image_path"));
  const CommunityType type = ResolveCommunityType(params);
  std::string name = core::GetStr(params, "guild_name");
  std::string profile = core::GetStr(params, "guild_profile");
  const std::string theme = core::GetStr(params, "theme");
  if (name.empty() || profile.empty()) {
    if (theme.empty()) {
      return Fail(core::Validation("参数 theme 不能为空；若不提供 theme，则必须同时提供 guild_name 和 guild_profile"));
    }
    // Only the missing parts are generated; a given name or profile is kept as is, and both are
    // still validated below.
    if (name.empty()) name = GenerateGuildName(theme);
    if (profile.empty()) profile = GenerateGuildProfile(theme, type.name);
  }
  // A public guild's name also gets the character check; a private one's gets only the length
  // limit.
  if (core::Error e = ValidateGuildName(name, type.name == "public")) return Fail(e);
  if (core::Error e = ValidateGuildProfile(profile)) return Fail(e);
  auto image = ReadAvatar(path, "读取头像文件失败: %v");
  if (!image.ok()) return Fail(image.error());

  // The image is sent base64-encoded. The seq in this reply is what links the avatar to the guild
  // created next.
  auto pre = mcp::CallMCP("upload_guild_avatar_pre", core::Object{{"img", core::Base64Encode(*image)}});
  if (!pre.ok()) return Fail(core::Error::Plain(core::Format("预上传头像失败: %v", {pre.error()})));
  const std::string seq = ExtractSeq(*pre);
  // Without a seq no guild is created; the error carries the whole pre-upload reply as JSON.
  if (seq.empty()) {
    return Fail(core::Validation("未从预上传结果中解析到 seq: " + MarshalSortedJSON(*pre)));
  }
  std::string source = core::GetStr(params, "create_src");
  // Default source when "create_src" is not given.
  if (source.empty()) source = "kiv-mcp";
  // Name and profile are sent base64-encoded; the community type goes as its number, 1 or 2.
  auto res = mcp::CallMCP("create_guild", core::Object{{"guild_name", core::Base64Encode(name)},
                                                       {"source", core::Object{{"create_src", source}}},
                                                       {"guild_profile", core::Base64Encode(profile)},
                                                       {"uint32_guild_community_type", type.value},
                                                       {"avatar_seq", seq}});
  if (!res.ok()) return Fail(core::Error::Plain(core::Format("创建Brivant频道失败: %v", {res.error()})));
  // A reply that carries security review results counts as a failure even though the call itself
  // succeeded.
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  // This may be empty when the reply holds no usable id. In that case no share link is fetched and
  // the summary leaves the id out.
  const std::string guild_id = ExtractGuildID(*res);

  core::Object data{{"guildId", guild_id},
                    {"avatarSeq", seq},
                    {"resolvedCommunityType", type.name},
                    {"resolvedCommunityTypeValue", type.value},
                    {"resolvedGuildName", name},
                    {"resolvedGuildProfile", profile}};
  std::string summary = "Brivant频道创建成功";
  if (!guild_id.empty()) {
    // A failed share-link fetch gives an empty URL; the share member is then left out and the
    // create still succeeds.
    if (std::string url = FetchGuildShareURL(guild_id); !url.empty()) {
      data["share"] = core::Object{{"url", url}, {"retCode", int64_t{0}}};
    }
    summary += core::Format(" (guild_id: %s)", {guild_id});
  }
  return Done(std::move(data), std::move(summary), "detail");
}

// Changes the name, the profile or both. At least one is required, and only the given fields are
// validated, sent and flagged.
core::HandlerResult UpdateGuildInfo(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::string name = core::GetStr(params, "guild_name");
  const std::string profile = core::GetStr(params, "guild_profile");
  if (name.empty() && profile.empty()) {
    return Fail(core::Validation("至少需要提供 guild_name 或 guild_profile 其中一个"));
  }
  if (!name.empty()) {
    // The existing guild's type is not known here, so only the length limit applies, not the
    // public-name character check.
    if (core::Error e = ValidateGuildName(name, false)) return Fail(e);
  }
  if (!profile.empty()) {
    if (core::Error e = ValidateGuildProfile(profile)) return Fail(e);
  }
  core::Object info;
  if (!name.empty()) info["name"] = core::Base64Encode(name);
  if (!profile.empty()) info["profile"] = core::Base64Encode(profile);
  // These flags mark which fields the update touches: 1 for a given field, 0 otherwise. A profile
  // alone gives uint32_guild_name 0 and uint32_profile 1.
  core::Object flags{{"uint32_guild_name", int64_t{name.empty() ? 0 : 1}},
                     {"uint32_profile", int64_t{profile.empty() ? 0 : 1}}};
  auto res =
      mcp::CallMCP("update_guild_info", core::Object{{"uint64_guild_id", *gid},
                                                     {"filter", core::Object{{"filter", std::move(flags)}}},
                                                     {"update_info", core::Object{{"guild_info", std::move(info)}}}});
  if (!res.ok()) return Fail(res.error());
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  core::Object data = DecodedContent(std::move(*res));
  // The share link is optional here too: with no URL, share_url is left out.
  if (std::string url = FetchGuildShareURL(*gid); !url.empty()) data["share_url"] = url;
  return Done(std::move(data), "Brivant频道信息已更新");
}

// Reads and checks the image as the create path does, then uploads it for the guild id in a single
// call. A share link is added when one can be fetched.
core::HandlerResult UploadGuildAvatar(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto image = ReadAvatar(platform::CleanPath(core::GetStr(params, "image_path")), "读取图片文件失败: %v");
  if (!image.ok()) return Fail(image.error());
  auto res = mcp::CallMCP("upload_guild_avatar", core::Object{{"guild_id", *gid}, {"img", core::Base64Encode(*image)}});
  if (!res.ok()) return Fail(core::Error::Plain(core::Format("上传头像失败: %v", {res.error()})));
  core::Object data = channel::GetStructuredContent(*res);
  if (std::string url = FetchGuildShareURL(*gid); !url.empty()) data["share_url"] = url;
  return Done(std::move(data), "Brivant频道头像已更新");
}

core::HandlerResult ModifyGuildNumber(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  // The number is trimmed and required here; ValidateGuildNumber then checks its characters and
  // length.
  auto number = ParseRequiredNonEmpty(params, "guild_number");
  if (!number.ok()) return Fail(number.error());
  if (core::Error e = ValidateGuildNumber(*number)) return Fail(e);
  auto res =
      mcp::CallMCP("modify_guild_number", core::Object{{"guild_id", *gid}, {"guild_num", core::Base64Encode(*number)}});
  if (!res.ok()) return Fail(res.error());
  return Done(channel::GetStructuredContent(*res), core::Format("频道号已修改为 %s", {*number}));
}

core::HandlerResult LeaveGuild(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  // This call names the id guildId, while the edits above use guild_id or uint64_guild_id.
  auto res = mcp::CallMCP("leave_guild", core::Object{{"guildId", *gid}});
  if (!res.ok()) return Fail(res.error());
  return Done(channel::GetStructuredContent(*res), core::Format("已退出Brivant频道 %s", {*gid}));
}

}  // namespace commands::manage
