// get-guild-member-list: reads pages of members until 50 distinct ones are
// held or the service's continuation stops moving, and hands the caller an
// opaque token for the next batch.
#include <set>
#include <string>
#include <vector>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "commands/manage/tables.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/json.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

// Each request asks for 50 members.
constexpr int kPageSize = 50;
// At most 20 requests are made per call, whatever the service says about further pages.
constexpr int kMaxPages = 20;
// The loop stops once 50 distinct members are held. A whole page is always kept, so the total can
// go above 50.
constexpr size_t kEnough = 50;

// No state at all is the state with both members empty.
struct PageState {
  // Both fields are kept as text. start_index is passed back to the service unchanged and never
  // parsed.
  std::string start_index;
  std::string trans_buf;
  bool none() const { return start_index.empty() && trans_buf.empty(); }
};

// Only the non-empty fields are written. Sorted keys make equal states give identical tokens, and
// the base64url form keeps the token to URL-safe characters.
std::string EncodePageToken(const PageState& s) {
  core::Object m;
  if (!s.start_index.empty()) m["start_index"] = s.start_index;
  if (!s.trans_buf.empty()) m["trans_buf"] = s.trans_buf;
  return core::Base64Encode(MarshalSortedJSON(m), core::B64::URL);
}

const char* const kBadToken = "next_page_token 无效，请使用上一次返回的 next_page_token 原样传入";

// A base64 failure, a JSON failure and a non-object all give the same kBadToken error. JSON null
// decodes to the empty state, which starts from the first page. Null members are skipped, and
// other values are formatted as text.
core::Result<PageState> DecodePageToken(const std::string& token) {
  auto raw = core::Base64Decode(token, core::B64::URL);
  if (!raw) return core::Validation(kBadToken);
  auto v = core::ParseJSON(*raw);
  if (!v.ok()) return core::Validation(kBadToken);
  if (v->is_null()) return PageState{};
  if (!v->is_object()) return core::Validation(kBadToken);
  PageState s;
  if (const core::Value* x = v->find_non_null("start_index")) s.start_index = core::FormatV(*x);
  if (const core::Value* x = v->find_non_null("trans_buf")) s.trans_buf = core::FormatV(*x);
  return s;
}

// The next page state of a page's (undecoded) content, or none.
PageState ExtractPagination(const core::Value& content) {
  // A next state is returned only when there is a trans_buf and there is a sign of more data. That
  // sign is either a next index, or a role-id index other than "", "0" or "1". Example: next index
  // 0, bytesTransBuf present and nextRoleIdIndex "3" gives a state that holds only trans_buf.
  PageState s;
  // Page indexes handed back as they came; "0" is no next page.
  constexpr core::TextRules kNextIndex{
      .doubles = core::TextRules::Doubles::kWhole, .skip_empty = true, .skip_zero = true};
  s.start_index =
      core::FirstReplyText(content, {"uint64NextIndex", "uint64_next_index", "nextIndex", "next_index"}, kNextIndex);
  if (std::string t = core::FirstReplyText(content, {"bytesTransBuf", "bytes_trans_buf"}, core::kNonEmptyText);
      !t.empty()) {
    // Text that already decodes as base64 is kept as it is; any other text is encoded. The request
    // therefore always carries base64 in bytes_trans_buf.
    s.trans_buf = core::Base64Decode(t) ? t : core::Base64Encode(t);
  }
  bool more = !s.start_index.empty();
  for (const char* key : {"nextRoleIdIndex", "next_role_id_index"}) {
    const core::Value* v = content.find_non_null(key);
    if (!v) continue;
    const std::string t = core::ReplyText(*v, core::kHandBackText);
    if (!t.empty() && t != "0" && t != "1") more = true;
  }
  // A next index with no trans_buf still counts as the end of the list.
  if (s.trans_buf.empty() || !more) return {};
  return s;
}

// a > b for unsigned decimal digit strings.
bool DigitsGreater(const std::string& a, const std::string& b) {
  // Digit strings are compared without parsing, so values beyond 64 bits still work, provided
  // there are no leading zeros. For example, "100" > "99" by length, and "120" > "110" by
  // character order.
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// A missing role code or one without a label becomes "成员".
std::string ResolveRole(const core::Object& m) {
  const std::string code = channel::FirstStr(core::Value(m), {"uint32Role", "uint32_role"});
  auto it = RoleLabels().find(code);
  return it == RoleLabels().end() ? "成员" : it->second;
}

// Only a real boolean true counts. The text "true" or the number 1 does not.
bool IsTrue(const core::Value* v) { return v && v->is_bool() && v->as_bool(); }

// The bucketing in GetGuildMemberList checks robots (type "1") and the owner/admin roles before
// this. Type "2" and the isAi flags therefore decide only among the remaining members.
bool IsAIMember(const core::Value& m) {
  return IsTrue(m.find("isAi")) || IsTrue(m.find("is_ai")) ||
         channel::FirstStr(m, {"uint32Type", "uint32_type"}) == "2";
}

// Hidden keys are removed and a "role" label is added. Later bucketing and FormatMember read the
// role from this field.
core::Object CleanMember(const core::Object& m) {
  core::Object out;
  for (const auto& [k, v] : m) {
    if (!MemberListHiddenKeys().count(k)) out.emplace(k, v);
  }
  out["role"] = ResolveRole(m);
  return out;
}

// Anything that is not a list is ignored, as are non-object items within it.
void CollectFrom(const core::Value* list, std::vector<core::Object>& out) {
  if (!list || list->kind() != core::Kind::List) return;
  for (const auto& m : list->as_list()) {
    if (m.is_object()) out.push_back(CleanMember(m.as_object()));
  }
}

// Members are gathered from role groups under either spelling, then from the robot and
// normal-member lists. The same member can appear more than once here; GetGuildMemberList removes
// duplicates by MemberKey.
std::vector<core::Object> CollectMembers(const core::Value& content) {
  std::vector<core::Object> out;
  for (const char* key : {"roleMemberList", "role_member_list"}) {
    const core::Value* groups = content.find(key);
    if (!groups || groups->kind() != core::Kind::List) continue;
    for (const auto& g : groups->as_list()) {
      if (!g.is_object()) continue;
      CollectFrom(g.find("rptMemberList"), out);
      CollectFrom(g.find("rpt_member_list"), out);
    }
  }
  for (const char* key :
       {"rptMsgRobotList", "rpt_msg_robot_list", "rptMsgNormalMemberList", "rpt_msg_normal_member_list"}) {
    CollectFrom(content.find(key), out);
  }
  return out;
}

// Without a tiny id, the key is every key=value pair in order. For example, {"a":1,"b":"x"}
// becomes "a=1|b=x", so identical records without an id collapse into one.
std::string MemberKey(const core::Object& m) {
  std::string id = channel::FirstStr(core::Value(m), {"uint64Tinyid", "uint64_tinyid"});
  if (!id.empty()) return id;
  std::string key;
  for (const auto& [k, v] : m) {  // the map keeps keys in ascending order
    if (!key.empty()) key += "|";
    key += k + "=" + core::FormatV(v);
  }
  return key;
}

// Empty fields are left out of the row, and a gender code without a label adds nothing. The join
// time comes from the "_human" field, and GetGuildMemberList calls this only after
// HumanizeTimestamps.
core::Object FormatMember(const core::Value& m) {
  core::Object row;
  auto put = [&row](const char* key, std::string v) {
    if (!v.empty()) row[key] = std::move(v);
  };
  put("昵称", channel::FirstStr(m, {"bytesMemberName", "bytes_member_name"}));
  auto g = GenderLabels().find(channel::FirstStr(m, {"uint32Gender", "uint32_gender"}));
  if (g != GenderLabels().end()) row["性别"] = g->second;
  put("加入时间", channel::FirstStr(m, {"uint64JoinTime_human"}));
  put("role", channel::FirstStr(m, {"role"}));
  put("tinyid", channel::FirstStr(m, {"uint64Tinyid", "uint64_tinyid"}));
  if (IsTrue(m.find("isAi")) || IsTrue(m.find("is_ai"))) row["is_ai"] = true;
  return row;
}

// The first request carries neither start index nor trans buf, only the fixed type, page size,
// role_id_index "2" and a copy of MemberInfoFilter.
core::Object PageRequest(const std::string& guild_id, const PageState& state) {
  core::Object filter;
  for (const auto& [k, v] : MemberInfoFilter()) filter[k] = v;
  core::Object args{{"uint64_guild_id", guild_id},
                    {"uint32_get_type", "GET_ALL"},
                    {"uint32_get_num", int64_t{kPageSize}},
                    {"role_id_index", "2"},
                    {"msg_member_info_filter", std::move(filter)}};
  if (!state.start_index.empty()) args["uint64_start_index"] = state.start_index;
  if (!state.trans_buf.empty()) args["bytes_trans_buf"] = state.trans_buf;
  return args;
}

// The column keys match the row keys FormatMember writes; the 角色 column reads "role". The section
// keys match the bucket names in the data.
core::DisplayHint MemberListHint(int64_t total) {
  const std::vector<core::Column> cols = {
      {"昵称", "昵称", 16}, {"角色", "role", 8}, {"Tiny ID", "tinyid", 22}, {"加入时间", "加入时间", 20}};
  core::DisplayHint hint;
  hint.layout = "sections";
  hint.summary = core::Format("本页 %d 人", {total});
  for (const auto& [key, title] : std::vector<std::pair<const char*, const char*>>{{"owners", "Brivant频道主"},
                                                                                   {"admins", "管理员"},
                                                                                   {"members", "普通成员"},
                                                                                   {"ai_members", "AI 成员"},
                                                                                   {"robots", "系统机器人"}}) {
    hint.sections.push_back({key, title, cols});
  }
  return hint;
}

}  // namespace

// Members from successive pages are merged and deduplicated, then sorted into owner, admin, AI,
// robot and ordinary buckets. If there is more to read, a token for the next batch is returned.
core::HandlerResult GetGuildMemberList(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  PageState current;
  if (const std::string token = core::GetStr(params, "next_page_token"); !token.empty()) {
    auto decoded = DecodePageToken(token);
    if (!decoded.ok()) return Fail(decoded.error());
    current = *decoded;
  }

  std::set<std::string> seen;
  std::vector<core::Object> collected;
  PageState next;
  for (int page = 0; page < kMaxPages; ++page) {
    // Any failed request fails the whole call, and members already collected are discarded.
    auto res = mcp::CallMCP("get_guild_member_list", PageRequest(*gid, current));
    if (!res.ok()) return Fail(res.error());
    const core::Value content(channel::GetStructuredContent(*res));
    next = ExtractPagination(content);
    // Pagination is read from the raw content, and members from the content after its bytes fields
    // are decoded.
    for (auto& m : CollectMembers(channel::DecodeBytesFields(content))) {
      if (seen.insert(MemberKey(m)).second) collected.push_back(std::move(m));
    }
    // The service may stall. If the index did not grow (current "100", next "100" or "50"), or
    // trans_buf repeats when either index is absent, `next` is cleared. That ends the loop and
    // makes has_more false. The check needs both states, so the first page of a call without a
    // token is never cleared.
    if (!next.none() && !current.none()) {
      if (!next.start_index.empty() && !current.start_index.empty()) {
        if (!DigitsGreater(next.start_index, current.start_index)) next = {};
      } else if (!next.trans_buf.empty() && next.trans_buf == current.trans_buf) {
        next = {};
      }
    }
    // Example: pages of 30 and then 50 new members stop after the second request with 80 members
    // collected.
    if (collected.size() >= kEnough || next.none()) break;
    current = next;
  }

  core::ObjectList owners, admins, ai_members, robots, members;
  for (const auto& m : collected) {
    const core::Value rec = channel::HumanizeTimestamps(core::Value(m));
    const std::string role = channel::FirstStr(rec, {"role"});
    core::ObjectList* bucket = &members;
    // The buckets are checked in order: robots, then owner, admin, AI, and otherwise ordinary
    // members. A type "1" record goes to robots whatever its role.
    if (channel::FirstStr(rec, {"uint32Type", "uint32_type"}) == "1") {
      bucket = &robots;
    } else if (role == "Brivant频道主") {
      bucket = &owners;
    } else if (role == "管理员") {
      bucket = &admins;
    } else if (IsAIMember(rec)) {
      bucket = &ai_members;
    }
    bucket->push_back(FormatMember(rec));
  }
  // An empty bucket is sent as null, not as an empty list.
  auto list_or_null = [](core::ObjectList& l) { return l.empty() ? core::Value() : core::Value(std::move(l)); };
  const auto total = static_cast<int64_t>(collected.size());
  core::Object data{
      {"owners", list_or_null(owners)},
      {"admins", list_or_null(admins)},
      {"ai_members", list_or_null(ai_members)},
      {"robots", list_or_null(robots)},
      {"members", list_or_null(members)},
      {"total_fetched", total},
      {"total_fetched_note", "本页返回的去重成员数,非Brivant频道总人数。Brivant频道总人数以Brivant频道资料的为准"},
      {"has_more", !next.none()},
  };
  // The token and its hint are present only when has_more is true.
  if (!next.none()) {
    data["next_page_token"] = EncodePageToken(next);
    data["next_page_token_hint"] = "下一页请传入 next_page_token 参数，值为上面的 next_page_token 原样传回";
  }
  // The hint's summary counts the members fetched in this call, not the guild's total.
  return {std::move(data), MemberListHint(total), {}};
}

}  // namespace commands::manage
