// Comment and reply bodies, and the mention ids they and posts accept.
#include <re2/re2.h>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "core/format.h"
#include "core/json.h"

namespace commands::feed {

namespace {

core::Object MentionItem(const std::string& id, const std::string& nick) {
  return core::Object{{"type", 2},
                      {"at_content", core::Object{{"user", core::Object{{"id", id}, {"nick", nick}}}, {"type", 1}}}};
}

}  // namespace

// Link items are numbered from 1 in the order they are added, so links found in the text come
// before the links given apart. For example, a text with one link plus two given links yields
// pattern_id "1", "2" and "3". Plain text items always get an empty pattern_id.
core::Value BuildJSONContents(std::string_view text, const core::ObjectList& mentions, const core::ObjectList& links) {
  core::List items;
  int64_t link_no = 1;
  auto link = [&](const core::Value& record) {
    items.push_back(core::Object{
        {"type", 3}, {"url_content", BuildURLContent(record, 0)}, {"pattern_id", std::to_string(link_no++)}});
  };
  for (const core::Object& m : mentions)
    items.emplace_back(MentionItem(channel::FirstStr(m, {"id"}), channel::FirstStr(m, {"nick"})));
  if (!text.empty()) {
    // When mentions are given apart, the body gets one leading space. That space lands in the
    // first plain piece that follows the mention items.
    const std::string body = mentions.empty() ? std::string(text) : " " + std::string(text);
    for (const ContentSegment& s : ParseInlineContent(body)) {
      if (!s.at_id.empty()) {
        items.push_back(MentionItem(s.at_id, s.at_nick));
      } else if (!s.topic_name.empty()) {
        continue;  // comments carry no topics
      } else if (!s.url.empty()) {
        link(core::Object{{"url", s.url}, {"displayText", s.display_text}});
      } else if (!s.text.empty()) {
        items.push_back(
            core::Object{{"type", 1}, {"text_content", core::Object{{"text", s.text}}}, {"pattern_id", ""}});
      }
    }
  }
  for (const core::Object& l : links) link(l);
  // With empty text and no entries, the result is a null Value, not an empty list.
  return items.empty() ? core::Value() : core::Value(std::move(items));
}

std::string CommentBodyDocument(const core::Value& contents, const core::Value* image) {
  core::Object doc{{"contents", contents}};
  if (image) doc["images"] = core::List{*image};
  auto text = core::WriteJSON(doc, core::JsonOptions{.escape_html = true});
  // If writing fails, the document falls back to "{}", which drops both the contents and the
  // image.
  return text.ok() ? *text : std::string("{}");
}

std::string ValidateAtUserID(std::string_view id) {
  if (id.empty()) return "at-user ID 不能为空";
  // \p{Nd} matches any Unicode decimal digit, not only ASCII, and the size limit counts bytes. So
  // "123456789" (9 bytes) is refused, while "12345678901" (11 bytes) passes.
  static const RE2 digits(R"(\p{Nd}+)");
  if (id.size() <= 10 && RE2::FullMatch(re2::StringPiece(id.data(), id.size()), digits)) {
    return core::Format(
        "at-user ID %q 看起来是 MIVO 号（长度 ≤ 10 位），请使用 tinyid（通常为 10 位以上的内部用户 ID）。"
        "可通过 get-feed-detail 或 get-feed-comments 返回的 author_id 字段获取 tinyid",
        {std::string(id)});
  }
  return {};
}

std::pair<std::string, std::string> SplitAtUser(std::string_view value) {
  const size_t colon = value.find(':');
  // With no colon, the whole value is the id and the nick is empty. Only the first colon splits:
  // "abc:x:y" gives ("abc", "x:y").
  if (colon == std::string_view::npos) return {std::string(value), {}};
  return {std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))};
}

}  // namespace commands::feed
