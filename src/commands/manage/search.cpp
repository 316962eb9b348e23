// Member search inside one guild and content search across the service
// (guilds, posts, authors), with guild hits enriched when there are few.
#include <string>
#include <vector>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "commands/manage/tables.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "core/utf8.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

// Above this many guild hits, EnrichChannelResults makes no per-guild requests. At 10 or fewer,
// each hit costs one guild-info request and one share-link request.
constexpr size_t kMaxEnriched = 10;

// Rows as a list of objects when every row is one, else a generic list.
core::Value Rows(core::List rows) {
  // A single non-object row keeps the whole list generic. Because of this, id-less items that
  // EnrichChannelResults passes through are never dropped.
  for (const auto& r : rows) {
    if (!r.is_object()) return core::Value(std::move(rows));
  }
  core::ObjectList objs;
  // The loop above has already checked that every row is an object, so each one can be moved out
  // as a map.
  for (auto& r : rows) objs.push_back(std::move(r.as_object()));
  return core::Value(std::move(objs));
}

// Looks for the tab content under its camel-case or snake-case key, then for its item list. It
// returns null when either is missing, and every extractor treats null as "no rows".
const core::List* ResultItems(const core::Value& content) {
  const core::Value* tab = core::FirstMap(content, {"tabContentResult", "tab_content_result"});
  if (!tab) return nullptr;
  const core::Value* items = core::FirstMember(*tab, {"resultItems", "result_items"}, core::kListMember);
  return items ? &items->as_list() : nullptr;
}

std::string ItemID(const core::Value& item) { return channel::FirstStr(item, {"id"}); }
std::string ItemName(const core::Value& item) { return channel::FirstStr(item, {"name"}); }

// "author_" is 7 characters long, so "author_123" becomes "123". An id without the prefix is
// returned unchanged.
std::string StripAuthor(const std::string& id) { return id.starts_with("author_") ? id.substr(7) : id; }

core::Object FeedRow(const core::Value& item) { return {{"feed_id", ItemID(item)}, {"title", ItemName(item)}}; }
core::Object AuthorRow(const core::Value& item) {
  return {{"author_id", StripAuthor(ItemID(item))}, {"name", ItemName(item)}};
}

// Keeps object items that have a non-empty id. Nothing is written when items is null or empty. If
// items exist but every one is skipped, the key is still set, to an empty list.
void ExtractRows(core::Object& result, const core::List* items, const char* key,
                 core::Object (*row)(const core::Value&)) {
  if (!items || items->empty()) return;
  core::ObjectList rows;
  for (const auto& item : *items) {
    if (item.is_object() && !ItemID(item).empty()) rows.push_back(row(item));
  }
  result[key] = std::move(rows);
}

// Sorts items by id prefix: "B_9" goes to feeds, "author_4" goes to authors with author_id "4",
// and any other id such as "777" counts as a guild. A group's key is set only when that group has
// rows.
void ExtractAllResults(core::Object& result, const core::List* items) {
  if (!items) return;
  core::ObjectList feeds, authors, channels;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const std::string id = ItemID(item);
    if (id.empty()) continue;
    if (id.starts_with("B_")) {
      feeds.push_back(FeedRow(item));
    } else if (id.starts_with("author_")) {
      authors.push_back(AuthorRow(item));
    } else {
      channels.push_back({{"guild_id", id}, {"name", ItemName(item)}});
    }
  }
  if (!channels.empty()) result["channels"] = std::move(channels);
  if (!feeds.empty()) result["feeds"] = std::move(feeds);
  if (!authors.empty()) result["authors"] = std::move(authors);
}

// Builds the "channels" rows for a channel-scope search, adding guild details when there are few
// hits.
void EnrichChannelResults(core::Object& result, const core::List* items) {
  if (!items || items->empty()) return;
  core::List rows;
  // Large result: non-object items are dropped and each row holds only guild_id. For example, 12
  // items give 12 bare rows and a hint that names the count 12.
  if (items->size() > kMaxEnriched) {
    for (const auto& item : *items) {
      if (item.is_object()) rows.emplace_back(core::Object{{"guild_id", ItemID(item)}});
    }
    result["channels"] = Rows(std::move(rows));
    result["share_url_hint"] =
        core::Format("Brivant频道数量较多（%d个），如需查看某个Brivant频道的分享链接，请告诉我具体是哪个",
                     {static_cast<int64_t>(items->size())});
    return;
  }
  // Small result: an item with no id is passed through as it stands. That makes Rows return a
  // generic list rather than object rows.
  for (const auto& item : *items) {
    const std::string id = item.is_object() ? ItemID(item) : "";
    if (id.empty()) {
      rows.push_back(item);
      continue;
    }
    core::Object row{{"guild_id", id}};
    // Brief info is optional. Each field is copied only when the reply has it under one of its two
    // spellings.
    if (auto brief = FetchGuildInfoBrief(id)) {
      const core::Value info(std::move(*brief));
      struct Field {
        const char* out;
        std::string_view a, b;
      };
      // Each Field pairs an output key with the camel-case and snake-case names it is read from.
      for (const Field& f :
           {Field{"name", "bytesGuildName", "bytes_guild_name"}, Field{"profile", "bytesProfile", "bytes_profile"},
            Field{"guild_number", "bytesGuildNumber", "bytes_guild_number"},
            Field{"member_count", "uint32MemberNum", "uint32_member_num"}}) {
        if (const core::Value* v = core::FirstMember(info, {f.a, f.b})) row[f.out] = *v;
      }
    }
    // A share link is added only when the fetch returns a non-empty URL.
    if (std::string url = FetchGuildShareURL(id); !url.empty()) row["share_url"] = url;
    rows.emplace_back(std::move(row));
  }
  result["channels"] = Rows(std::move(rows));
}

// Picks the sections by tab mask: "3" channels, "4" feeds, "5" authors, and "1" all three. These
// match the keys filled by SearchGuildContent's extractors.
core::DisplayHint BuildSearchHint(const std::string& mask, const std::string& keyword, const std::string& scope) {
  core::DisplayHint hint;
  hint.layout = "sections";
  hint.summary = core::Format("搜索 \"%s\" (scope=%s)", {keyword, scope});
  const core::SectionDef channels{"channels",
                                  "Brivant频道",
                                  {{"Brivant频道名称", "name", 20},
                                   {"Brivant频道 ID", "guild_id", 22},
                                   {"人数", "member_count", 10},
                                   {"分享链接", "share_url", 30}}};
  const core::SectionDef feeds{"feeds", "帖子", {{"帖子标题", "title", 40}, {"Feed ID", "feed_id", 45}}};
  const core::SectionDef authors{"authors", "作者", {{"作者名称", "name", 20}, {"作者 ID", "author_id", 25}}};
  if (mask == "3") hint.sections = {channels};
  if (mask == "4") hint.sections = {feeds};
  if (mask == "5") hint.sections = {authors};
  if (mask == "1") hint.sections = {channels, feeds, authors};
  return hint;
}

}  // namespace

// Searches one guild's member list for a keyword and returns a page of members with a match count
// and a paging cursor.
core::HandlerResult GuildMemberSearch(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::string keyword = core::GetStr(params, "keyword");
  int64_t num = core::GetInt(params, "num", 20);
  // The cap is applied before the check. So 80 becomes 50, while 0 or a negative count fails.
  if (num > 50) num = 50;
  if (num <= 0) return Fail(core::Validation("参数 num 必须大于 0"));
  // The page cursor is taken from next_pos, then pos, and defaults to "0".
  std::string pos = core::GetStr(params, "next_pos");
  if (pos.empty()) pos = core::OptionalStr(params, "pos", "0");
  if (pos.empty()) pos = "0";

  auto res = mcp::CallMCP("guild_member_search", core::Object{{"guild_id", *gid},
                                                              {"keyword", keyword},
                                                              {"num", num},
                                                              {"pos", pos},
                                                              {"source_id", "ALL_MEMBER_LIST"},
                                                              {"fill_option", core::Object{{"avatar", false}}}});
  if (!res.ok()) return Fail(res.error());
  // Only the structured content is read here; byte fields are not decoded.
  const core::Value content(channel::GetStructuredContent(*res));
  const core::Value* list = content.find("rptMemberList");
  size_t listed = 0;
  core::List members;
  // listed counts every entry, including non-objects, because has_more compares the raw page size
  // with num.
  if (list && list->kind() == core::Kind::List) {
    listed = list->as_list().size();
    for (const auto& m : list->as_list()) {
      if (!m.is_object()) continue;
      core::Object row;
      for (const auto& [k, v] : m.as_object()) {
        if (!MemberSearchHiddenKeys().count(k)) row.emplace(k, v);
      }
      members.emplace_back(std::move(row));
    }
  }
  // Timestamps are humanized on the whole list, which is then turned back into object rows.
  core::Value humanized = channel::HumanizeTimestamps(core::Value(std::move(members)));
  core::ObjectList rows;
  for (auto& m : humanized.as_list()) rows.push_back(std::move(m.as_object()));

  const core::Value* total_v = content.find("memberNum");
  // A missing, non-numeric or zero memberNum falls back to the row count. For example, with no
  // memberNum and 7 rows, match_count is 7.
  const int64_t total = (total_v && total_v->is_number()) ? ToInt(total_v) : 0;
  const int64_t match_count = total != 0 ? total : static_cast<int64_t>(rows.size());
  const std::string next = channel::FirstStr(content, {"nextPos"});
  // A full page and a cursor other than "0" are both needed. With num 20, 20 listed and nextPos
  // "40", this is true; with 13 listed, it is false.
  const bool has_more = !next.empty() && next != "0" && static_cast<int64_t>(listed) >= num;

  core::Object data{{"members", std::move(rows)}, {"match_count", match_count}, {"has_more", has_more}};
  // next_pos is present only when has_more is true.
  if (has_more) data["next_pos"] = next;
  core::DisplayHint hint;
  hint.layout = "table";
  hint.columns = {{"昵称", "nickname", 20}, {"Tiny ID", "tinyid", 22}, {"加入时间", "joinTime_human", 20}};
  hint.summary = core::Format("搜索 \"%s\" 匹配 %d 人", {keyword, match_count});
  return {std::move(data), std::move(hint), {}};
}

// Searches guilds, posts or authors by keyword and scope. It keeps only the extracted rows and a
// continuation token.
core::HandlerResult SearchGuildContent(const core::Params& params) {
  std::string keyword = core::GetStr(params, "keyword");
  // The keyword is also accepted under key_word.
  if (keyword.empty()) keyword = core::GetStr(params, "key_word");
  const std::string scope = core::OptionalStr(params, "scope", "channel");
  // The scope is lower-cased before the lookup. An unknown scope falls back to mask "3", the
  // channel search.
  auto mask_it = SearchScopeTabMasks().find(core::ToLowerASCII(scope));
  const std::string mask = mask_it == SearchScopeTabMasks().end() ? "3" : mask_it->second;
  std::string rank = core::GetStr(params, "rank_type");
  if (rank.empty()) rank = "CHANNEL_RANK_TYPE_SMART";
  std::string session = core::GetStr(params, "session_info");
  // A token from a previous page may come as session_info or as next_page_token.
  if (session.empty()) session = core::GetStr(params, "next_page_token");
  const bool no_correction = core::GetBool(params, "disable_correction_query", false);

  auto res =
      mcp::CallMCP("search_guild_content", core::Object{{"key_word", keyword},
                                                        {"tab", core::Object{{"tab_mask", mask}}},
                                                        {"session_info", session},
                                                        {"channel_condition_filter", core::Object{{"rank_type", rank}}},
                                                        {"disable_correction_query", no_correction}});
  if (!res.ok()) return Fail(res.error());
  core::Object result = DecodedContent(std::move(*res));
  const core::Value view(result);  // the items stay readable while rows are added
  const core::List* it = ResultItems(view);
  // The masks are distinct, so exactly one extractor runs for any mask taken from the table.
  if (mask == "4") ExtractRows(result, it, "feeds", FeedRow);
  if (mask == "5") ExtractRows(result, it, "authors", AuthorRow);
  if (mask == "1") ExtractAllResults(result, it);
  if (mask == "3") EnrichChannelResults(result, it);

  // The token is read before the raw session keys are erased below.
  const core::Value* token = core::FirstMember(result, {"sessionInfo", "session_info"}, core::kNonEmptyTextMember);
  const std::string next = token ? token->as_string() : "";
  core::Value humanized = channel::HumanizeTimestamps(core::Value(std::move(result)));
  core::Object& out = humanized.as_object();
  // Both spellings of the raw session and tab content are dropped. The output then holds only the
  // extracted rows and paging fields.
  for (const char* key : {"sessionInfo", "session_info", "tabContentResult", "tab_content_result"}) {
    out.erase(key);
  }
  if (!next.empty()) out["next_page_token"] = next;
  // has_more depends only on whether the reply carried a non-empty token.
  out["has_more"] = !next.empty();
  return {std::move(humanized), BuildSearchHint(mask, keyword, scope), {}};
}

}  // namespace commands::manage
