// The inline body syntax and the "contents" item lists built from it.
#include <re2/re2.h>

#include <array>
#include <chrono>
#include <set>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "core/json.h"
#include "core/utf8.h"
#include "platform/clock.h"

namespace commands::feed {

namespace {

// Three alternatives are tried at each position in this order: a mention @[nick](digits) in groups
// 1 to 3, a link [text](http or https URL) in groups 4 to 6, and a topic #[name](optional digits)
// in groups 7 to 9. ParseInlineContent reads the groups by these indices, so adding a capture
// group shifts all of them. Bracketed text cannot contain ']'.
const RE2& InlinePattern() {
  static const RE2 re(R"((@\[([^\]]*)\]\((\d+)\))|(\[([^\]]*)\]\((https?://[^)]+)\))|(#\[([^\]]*)\]\((\d*)\)))");
  return re;
}

// Multi-line mode lets ^ match at each line start. A heading needs whitespace after its hashes, so
// an inline topic such as #[news]() does not count, while '## Title' does.
const RE2& MarkdownPattern() {
  static const RE2 re(R"((?m)(^#{1,6}\s+\S|^\s*[-*+]\s+\S|^>\s+\S|^```|\*\*\S[^*]*\*\*|__\S[^_]*__))");
  return re;
}

std::string_view View(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// Strips at most one leading '#', so '##x' becomes '#x'. BuildTopicContentMap adds one back, so
// 'x' and '#x' both end as '#x'.
std::string TrimOneHash(std::string_view name) {
  if (!name.empty() && name.front() == '#') name.remove_prefix(1);
  return std::string(name);
}

// Looks the name up under three key spellings in the order given; TopicID does the same for the
// id.
std::string TopicName(const core::Value& entry) {
  return channel::FirstStr(entry, {"topic_name", "topicName", "name"});
}
std::string TopicID(const core::Value& entry) { return channel::FirstStr(entry, {"topic_id", "topicId", "id"}); }

// Builds one "contents" list with per-kind item numbers.
class ContentsBuilder {
 public:
  // link_type_ is the type a link item gets when its record has no type key. MakeContents passes 0
  // for long posts and 10 otherwise.
  explicit ContentsBuilder(int64_t link_type) : link_type_(link_type) {}

  // Each kind keeps its own counter, so the first mention, the first link and the first topic all
  // get pattern_id 1.
  void Mention(const std::string& id, const std::string& nick) {
    items_.push_back(
        core::Object{{"type", 2},
                     {"at_content", core::Object{{"user", core::Object{{"id", id}, {"nick", nick}}}, {"type", 1}}},
                     {"pattern_id", std::to_string(mentions_++)}});
  }
  void Link(const core::Value& record) {
    items_.emplace_back(core::Object{
        {"type", 3}, {"url_content", BuildURLContent(record, link_type_)}, {"pattern_id", std::to_string(links_++)}});
  }
  void Topic(std::string_view name, const std::string& id) {
    items_.emplace_back(core::Object{
        {"type", 8}, {"topic_content", BuildTopicContentMap(name, id)}, {"pattern_id", std::to_string(topics_++)}});
  }
  // Text items carry an empty pattern_id and advance no counter.
  void Text(const std::string& text) {
    items_.push_back(core::Object{{"type", 1}, {"text_content", core::Object{{"text", text}}}, {"pattern_id", ""}});
  }

  // A segment whose chosen field is empty adds nothing. '#[]()' has an empty topic name, no url
  // and no text, so it vanishes. '@[](5)' still becomes a mention with an empty nick.
  void Segments(std::string_view text) {
    for (const ContentSegment& s : ParseInlineContent(text)) {
      if (!s.at_id.empty()) {
        Mention(s.at_id, s.at_nick);
      } else if (!s.topic_name.empty()) {
        Topic(TrimOneHash(s.topic_name), s.topic_id);
      } else if (!s.url.empty()) {
        Link(core::Object{{"url", s.url}, {"displayText", s.display_text}});
      } else if (!s.text.empty()) {
        Text(s.text);
      }
    }
  }

  // Flag entries follow all inline items and continue the same counters. One inline mention plus
  // one mention entry gives pattern ids 1 and 2.
  void Entries(const core::ObjectList& mentions, const core::ObjectList& links, const core::ObjectList& topics) {
    for (const core::Object& m : mentions) Mention(channel::FirstStr(m, {"id"}), channel::FirstStr(m, {"nick"}));
    for (const core::Object& l : links) Link(l);
    for (const core::Object& t : topics) Topic(TrimOneHash(TopicName(t)), TopicID(t));
  }

  // An empty builder yields a null Value rather than an empty list.
  core::Value Done() { return items_.empty() ? core::Value() : core::Value(std::move(items_)); }

 private:
  int64_t link_type_;
  int64_t mentions_ = 1, links_ = 1, topics_ = 1;
  core::List items_;
};

}  // namespace

// Scans left to right; text before each match and after the last match becomes a plain segment.
// Every alternative consumes at least five characters, so pos always advances. Example: 'hi
// @[Ann](42) #[t]()' gives text 'hi ', mention Ann with id 42, text ' ', and topic t with an empty
// id.
std::vector<ContentSegment> ParseInlineContent(std::string_view text) {
  std::vector<ContentSegment> out;
  const RE2& re = InlinePattern();
  std::array<re2::StringPiece, 10> g;
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  while (pos < text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, g.data(), g.size())) {
    // Match pieces point into text, so pointer differences give offsets.
    const size_t start = g[0].data() - text.data();
    const size_t end = start + g[0].size();
    if (start > pos) out.push_back(ContentSegment{.text = std::string(text.substr(pos, start - pos))});
    ContentSegment s;
    if (!g[1].empty()) {
      s.at_nick = View(g[2]);
      s.at_id = View(g[3]);
    } else if (!g[4].empty()) {
      s.display_text = View(g[5]);
      s.url = View(g[6]);
    } else {
      s.topic_name = View(g[8]);
      s.topic_id = View(g[9]);
    }
    out.push_back(std::move(s));
    pos = end;
  }
  if (pos < text.size()) out.push_back(ContentSegment{.text = std::string(text.substr(pos))});
  return out;
}

// Turns a backslash followed by n into a real newline and keeps every other byte. Backslash,
// backslash, n becomes a backslash followed by a newline.
std::string NormalizeNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool LooksLikeMarkdown(std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), MarkdownPattern());
}

bool ContainsInlineTopics(std::string_view text) {
  for (const ContentSegment& s : ParseInlineContent(text))
    if (!s.topic_name.empty()) return true;
  return false;
}

// Expects the lowercase, dot-prefixed form PathExt returns; 'mp4' without the dot would not match.
bool IsVideoExt(std::string_view ext) {
  static const std::set<std::string_view> kExts = {".mp4", ".mov",  ".avi", ".mkv", ".flv",
                                                   ".wmv", ".webm", ".m4v", ".ts",  ".rmvb"};
  return kExts.count(ext) > 0;
}

// Walks back from the end and stops at either slash, so a dot in a directory name is ignored.
// 'a.b/clip.MP4' gives '.mp4', and 'a.b/clip' gives an empty string.
std::string PathExt(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') break;
    if (path[i] == '.') return core::ToLowerASCII(path.substr(i));
  }
  return {};
}

// Only post_type 2 is a long post. Short posts segment the whole body, so newlines stay inside
// text items. Long posts segment each line alone, so inline syntax cannot span lines and empty
// lines add nothing.
core::Value MakeContents(std::string_view text, const core::ObjectList& mentions, int64_t post_type,
                         const core::ObjectList& links, const core::ObjectList& topics) {
  const bool long_post = post_type == 2;
  ContentsBuilder b(long_post ? 0 : 10);
  if (!text.empty()) {
    const std::string body = NormalizeNewlines(text);
    if (!long_post) {
      b.Segments(body);
    } else {
      size_t start = 0;
      // For lines 'a', '' and 'b', the empty middle line adds no item. The loop ends once start
      // passes the body's size.
      while (start <= body.size()) {
        size_t nl = body.find('\n', start);
        if (nl == std::string::npos) nl = body.size();
        if (nl > start) b.Segments(std::string_view(body).substr(start, nl - start));
        start = nl + 1;
      }
    }
  }
  b.Entries(mentions, links, topics);
  return b.Done();
}

// Uses the record's type only when the key is present, so an explicit 0 survives. A link record
// without a type in a short post gets 10.
core::Object BuildURLContent(const core::Value& record, int64_t default_type) {
  const int64_t type = record.find("type") ? channel::FirstInt(record, {"type"}) : default_type;
  return core::Object{{"url", channel::FirstStr(record, {"url"})},
                      {"type", type},
                      {"displayText", channel::FirstStr(record, {"displayText"})}};
}

core::Object BuildTopicContentMap(std::string_view name, const std::string& id) {
  core::Object m{{"topic_name", "#" + TrimOneHash(name)}, {"show_status", 1}};
  if (!id.empty()) m["topic_id"] = id;
  return m;
}

// Inline topics come first, then the entries. Duplicates are dropped by id, or by trimmed name
// when there is no id. '#[a]()' and an entry named 'a' give one item, but '#[a](5)' and that same
// entry give two, because their keys are '5' and 'a'.
core::List BuildTopicContents(std::string_view text, const core::ObjectList& topics) {
  core::List out;
  std::set<std::string> seen;
  auto add = [&](const std::string& name, const std::string& id) {
    const std::string key = id.empty() ? name : id;
    if (!seen.insert(key).second) return;
    out.push_back(BuildTopicContentMap(name, id));
  };
  for (const ContentSegment& s : ParseInlineContent(text))
    if (!s.topic_name.empty()) add(TrimOneHash(s.topic_name), s.topic_id);
  for (const core::Object& t : topics) {
    const std::string name = TopicName(t);
    if (!name.empty()) add(TrimOneHash(name), TopicID(t));
  }
  return out;
}

// Writes with WriteJSON's default options, whereas LayoutJSON in layout.cpp asks for escape_html.
core::Result<std::string> MarshalJSONNoEscape(const core::Value& v) { return core::WriteJSON(v); }

// --- clock ----------------------------------------------------------------

int64_t NowNanos() {
  // Nanoseconds since the epoch of platform::Now; MakeLongPatternInfo divides by one million to
  // get milliseconds.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(platform::Now().time_since_epoch()).count();
}

}  // namespace commands::feed
