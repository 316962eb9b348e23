// The layout document of a post body and the placement of media in
// Markdown posts.
#include <re2/re2.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "core/format.h"
#include "core/json.h"
#include "platform/random.h"

namespace commands::feed {

namespace {

// The video and image placeholders of Markdown bodies, each capturing its decimal index as group
// 1.
const char kVideoPlaceholder[] = R"(\[video:(\d+)\])";
const char kImagePlaceholder[] = R"(\[\(0,(\d+)\)\]\(@img\))";

// Decimal digits as an integer, saturating at the int64 range.
int64_t Digits(std::string_view s) {
  int64_t n = 0;
  for (char c : s) {
    // Checks n * 10 + digit against the maximum before computing it. A twenty-digit index returns
    // INT64_MAX instead of overflowing, and callers then treat it as out of range. Only digits
    // reach here, because both placeholder patterns capture nothing else.
    if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::numeric_limits<int64_t>::max();
    n = n * 10 + (c - '0');
  }
  return n;
}

// Asks for HTML escaping, unlike MarshalJSONNoEscape. If writing fails it yields the text null, so
// callers never see an error.
std::string LayoutJSON(const core::Value& v) {
  auto text = core::WriteJSON(v, core::JsonOptions{.escape_html = true});
  return text.ok() ? *text : std::string("null");
}

// Removes one leading '#', like the copy in inline.cpp, but takes a std::string.
std::string TrimOneHash(const std::string& name) {
  return !name.empty() && name.front() == '#' ? name.substr(1) : name;
}

// Short layouts pass with_content to add a content field of '#' plus the name; long layouts omit
// it. The id field is left out when empty.
core::Object TopicNode(const std::string& name, const std::string& id, bool with_content) {
  core::Object n{{"type", 8}, {"topicName", name}};
  if (with_content) n["content"] = "#" + name;
  if (!id.empty()) n["id"] = id;
  return n;
}

core::Value ShortText(std::string text) { return core::Object{{"type", 1}, {"content", std::move(text)}}; }

// Puts one media node in its own paragraph, ending in the same type 11 node that closes the text
// paragraph.
core::Value MediaParagraph(core::Object node) {
  return core::Object{{"type", 1}, {"nodes", core::List{std::move(node), core::Object{{"type", 11}}}}};
}

// Builds a paragraph list in this order: a fixed paragraph with one empty text node, then at most
// one paragraph holding all text, mention, link and topic nodes, then one paragraph per image and
// one per video in input order. Links appear only as text nodes showing the display text, or the
// url when the display text is empty.
std::string MakeShortPatternInfo(std::string_view text, const core::ObjectList& mentions, const core::List& images,
                                 const core::List& videos, const core::ObjectList& links,
                                 const core::ObjectList& topics) {
  core::List paragraphs{core::Object{{"type", 1}, {"nodes", core::List{core::Object{{"type", 1}}}}}};
  core::List nodes;
  // The whole body goes into one paragraph, with newlines kept inside text nodes.
  for (const ContentSegment& s : ParseInlineContent(text)) {
    if (!s.at_id.empty()) {
      nodes.push_back(core::Object{{"type", 3}, {"content", "@" + s.at_nick}, {"id", s.at_id}});
    } else if (!s.topic_name.empty()) {
      nodes.push_back(TopicNode(s.topic_name, s.topic_id, true));
    } else if (!s.url.empty()) {
      nodes.push_back(ShortText(s.display_text.empty() ? s.url : s.display_text));
    } else if (!s.text.empty()) {
      nodes.push_back(ShortText(s.text));
    }
  }
  for (const core::Object& m : mentions)
    nodes.push_back(core::Object{
        {"type", 3}, {"content", "@" + channel::FirstStr(m, {"nick"})}, {"id", channel::FirstStr(m, {"id"})}});
  for (const core::Object& l : links) {
    std::string shown = channel::FirstStr(l, {"displayText"});
    if (shown.empty()) shown = channel::FirstStr(l, {"url"});
    // A link whose display text and url are both empty adds no node.
    if (!shown.empty()) nodes.push_back(ShortText(shown));
  }
  for (const core::Object& t : topics)
    nodes.push_back(TopicNode(TrimOneHash(channel::FirstStr(t, {"topic_name", "topicName", "name"})),
                              channel::FirstStr(t, {"topic_id", "topicId", "id"}), true));
  // With no text and no entries the text paragraph is skipped, so media paragraphs follow the
  // leading one directly.
  if (!nodes.empty()) {
    nodes.push_back(core::Object{{"type", 11}});
    paragraphs.push_back(core::Object{{"type", 1}, {"nodes", std::move(nodes)}});
  }
  for (const core::Value& img : images) {
    // Images take their id from task_id or md5 in that key order. Videos try task_id and then
    // file_uuid. The same value fills both taskId and id.
    const std::string id = channel::FirstStr(img, {"task_id", "md5"});
    paragraphs.push_back(MediaParagraph({{"type", 6},
                                         {"taskId", id},
                                         {"id", id},
                                         {"width", channel::FirstInt(img, {"width"})},
                                         {"height", channel::FirstInt(img, {"height"})}}));
  }
  for (const core::Value& vid : videos) {
    std::string id = channel::FirstStr(vid, {"task_id"});
    if (id.empty()) id = channel::FirstStr(vid, {"file_uuid"});
    paragraphs.push_back(MediaParagraph({{"type", 7},
                                         {"taskId", id},
                                         {"id", id},
                                         {"width", channel::FirstInt(vid, {"width"})},
                                         {"height", channel::FirstInt(vid, {"height"})}}));
  }
  return LayoutJSON(paragraphs);
}

// Each call draws a fresh random block id, so two identical links still get distinct ids.
core::Value LinkNode(const std::string& desc, const std::string& href) {
  return core::Object{{"type", 5},     {"desc", desc}, {"href", href}, {"id", GenBlockUUID()},
                      {"urlType", 10}, {"playUrl", ""}};
}

// Appends to the caller's list, so MakeLongPatternInfo can put mentions before a line's nodes and
// media after them. Text nodes carry fixed props: weight 400, no italic and no underline.
void LineNodes(std::string_view line, core::List& nodes) {
  for (const ContentSegment& s : ParseInlineContent(line)) {
    if (!s.at_id.empty()) {
      nodes.push_back(core::Object{
          {"type", 3}, {"id", s.at_id}, {"atType", 1}, {"user", core::Object{{"id", s.at_id}, {"nick", s.at_nick}}}});
    } else if (!s.topic_name.empty()) {
      nodes.push_back(TopicNode(s.topic_name, s.topic_id, false));
    } else if (!s.url.empty()) {
      nodes.push_back(LinkNode(s.display_text, s.url));
    } else if (!s.text.empty()) {
      nodes.push_back(
          core::Object{{"type", 1},
                       {"text", s.text},
                       {"props", core::Object{{"fontWeight", 400}, {"italic", false}, {"underline", false}}}});
    }
  }
}

// Produces a block list: a leading empty paragraph with a random UUID, then one paragraph block
// per body line. Flag mentions open the last line, and images, videos, links and topics close it,
// so all entries land in the final block. Block ids are the start time in milliseconds plus the
// line index: at 5000 ms, three lines get ids 5000, 5001 and 5002.
std::string MakeLongPatternInfo(std::string_view text, const core::ObjectList& mentions, const core::List& images,
                                const core::List& videos, const core::ObjectList& links,
                                const core::ObjectList& topics) {
  const int64_t t_ms = NowNanos() / 1000000;

  const std::string body = NormalizeNewlines(text);
  std::vector<std::string_view> lines;
  // Unlike MakeContents this keeps empty lines and always yields at least one line. An empty body
  // gives one empty line, and a body ending in a newline gives a trailing empty line.
  for (size_t start = 0;;) {
    size_t nl = body.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(std::string_view(body).substr(start));
      break;
    }
    lines.push_back(std::string_view(body).substr(start, nl - start));
    start = nl + 1;
  }

  core::List blocks{
      core::Object{{"id", GenBlockUUID()},
                   {"type", "blockParagraph"},
                   {"data", core::List{core::Object{{"children", core::List{}}, {"text", ""}, {"type", 1}}}}}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    core::List nodes;
    if (last) {
      for (const core::Object& m : mentions) {
        const std::string id = channel::FirstStr(m, {"id"});
        nodes.push_back(core::Object{{"type", 3},
                                     {"id", id},
                                     {"atType", 1},
                                     {"user", core::Object{{"id", id}, {"nick", channel::FirstStr(m, {"nick"})}}}});
      }
    }
    if (!lines[i].empty()) LineNodes(lines[i], nodes);
    if (last) {
      for (const core::Value& img : images) {
        std::string id = channel::FirstStr(img, {"task_id", "md5"});
        // An image with neither key falls back to the millisecond timestamp as its id.
        if (id.empty()) id = std::to_string(t_ms);
        nodes.push_back(core::Object{{"type", 6},
                                     {"width", channel::FirstInt(img, {"width"})},
                                     {"height", channel::FirstInt(img, {"height"})},
                                     {"widthPercentage", 100},
                                     {"fileId", id},
                                     {"url", channel::FirstStr(img, {"url", "picUrl"})},
                                     {"id", id},
                                     {"taskId", id},
                                     {"status", 0},
                                     {"duration", 0},
                                     {"isInline", true}});
      }
      for (size_t j = 0; j < videos.size(); ++j) {
        const core::Value& vid = videos[j];
        std::string id = channel::FirstStr(vid, {"task_id"});
        // Without a task_id, the id comes from video_id, file_uuid or fileId in that key order.
        if (id.empty()) id = channel::FirstStr(vid, {"video_id", "file_uuid", "fileId"});
        nodes.push_back(core::Object{{"type", 7},
                                     {"width", channel::FirstInt(vid, {"width"})},
                                     {"height", channel::FirstInt(vid, {"height"})},
                                     {"widthPercent", 100},
                                     {"fileId", id},
                                     {"videoId", id},
                                     {"taskId", id},
                                     {"url", channel::FirstStr(vid, {"url", "playUrl"})},
                                     {"id", std::to_string(images.size() + j + 1)},
                                     {"status", 0},
                                     {"duration", channel::FirstInt(vid, {"duration"})}});
      }
      for (const core::Object& l : links)
        nodes.push_back(LinkNode(channel::FirstStr(l, {"displayText"}), channel::FirstStr(l, {"url"})));
      for (const core::Object& t : topics)
        nodes.push_back(TopicNode(TrimOneHash(channel::FirstStr(t, {"topic_name", "topicName", "name"})),
                                  channel::FirstStr(t, {"topic_id", "topicId", "id"}), false));
    }
    // data holds the node list when there are nodes, and an empty list for an empty line before
    // the last. It stays null for an empty last line with no entries, as for a body ending in a
    // newline.
    core::Value data;
    if (!nodes.empty()) {
      data = std::move(nodes);
    } else if (!last && lines[i].empty()) {
      data = core::List{};
    }
    blocks.push_back(core::Object{{"id", std::to_string(t_ms + static_cast<int64_t>(i))},
                                  {"props", core::Object{{"textAlignment", 0}}},
                                  {"type", "blockParagraph"},
                                  {"data", std::move(data)}});
  }
  return LayoutJSON(blocks);
}

}  // namespace

// Only post_type 2 selects the long layout; every other value, including 0, gets the short one.
std::string MakePatternInfo(int64_t post_type, std::string_view text, const core::ObjectList& mentions,
                            const core::List& images, const core::List& videos, const core::ObjectList& links,
                            const core::ObjectList& topics) {
  if (post_type == 2) return MakeLongPatternInfo(text, mentions, images, videos, links, topics);
  return MakeShortPatternInfo(text, mentions, images, videos, links, topics);
}

// Formats five random fields as an uppercase hex UUID. The third field is 0x4000 plus 12 random
// bits, so its first hex digit is 4. The fourth is 0x8000 plus 14 random bits, so its first digit
// is 8 to B. The 36 characters and the terminator fit the 40-byte buffer.
std::string GenBlockUUID() {
  const uint64_t a = platform::RandomUint64() & 0xFFFFFFFFu;
  const uint64_t b = platform::RandomUint64() & 0xFFFFu;
  const uint64_t c = (platform::RandomUint64() & 0x0FFFu) + 0x4000u;
  const uint64_t d = (platform::RandomUint64() & 0x3FFFu) + 0x8000u;
  const uint64_t e = platform::RandomUint64() & 0xFFFFFFFFFFFFull;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%012" PRIX64, a, b, c, d, e);
  return buf;
}

// Copies the Markdown, replacing each video placeholder with an empty-label link whose target
// carries the file id of uploaded video N, taken from video_id or file_uuid. A placeholder whose
// index is out of range, or whose video has no such id, is kept verbatim and the call fails. The
// error names the first such index and the video count: with one video, '[video:0] [video:2]'
// fails on index 2 with count 1.
core::Result<std::string> ReplaceVideoPlaceholders(std::string_view markdown, const core::List& videos) {
  static const RE2 re(kVideoPlaceholder);
  std::string out;
  re2::StringPiece input(markdown.data(), markdown.size());
  re2::StringPiece g[2];
  size_t pos = 0;
  bool missing = false;
  int64_t first_missing = 0;
  while (pos < markdown.size() && re.Match(input, pos, markdown.size(), RE2::UNANCHORED, g, 2)) {
    const size_t start = g[0].data() - markdown.data();
    out.append(markdown.substr(pos, start - pos));
    const int64_t n = Digits(std::string_view(g[1].data(), g[1].size()));
    std::string id;
    // The saturated value from Digits is never below the list size, so this check rejects it too.
    if (n < static_cast<int64_t>(videos.size())) id = channel::FirstStr(videos[n], {"video_id", "file_uuid"});
    if (!id.empty()) {
      out += "[](mmivoapi://markdown/node?id=video&file_id=" + id + ")";
    } else {
      out.append(g[0].data(), g[0].size());
      if (!missing) first_missing = n;
      missing = true;
    }
    pos = start + g[0].size();
  }
  out.append(markdown.substr(std::min(pos, markdown.size())));
  if (missing)
    return core::Error::Plain(core::Format("Markdown 中引用了 [video:%d]，但只上传了 %d 个视频（索引从 0 开始）",
                                           {first_missing, static_cast<int64_t>(videos.size())}));
  return out;
}

// Assigns display positions in order of first appearance, with one counter shared by images and
// videos. A repeated placeholder keeps its first position and does not advance the counter. For
// image 1, video 0, image 0, image 1, the result is image 1 at 0, video 0 at 1 and image 0 at 2.
DisplayIndex ComputeMarkdownDisplayIndex(std::string_view markdown) {
  static const RE2 re(std::string(kImagePlaceholder) + "|" + kVideoPlaceholder);
  DisplayIndex out;
  re2::StringPiece input(markdown.data(), markdown.size());
  re2::StringPiece g[3];
  size_t pos = 0;
  int64_t counter = 0;
  while (pos < markdown.size() && re.Match(input, pos, markdown.size(), RE2::UNANCHORED, g, 3)) {
    // RE2 leaves an unmatched group with a null data pointer, which tells the image alternative
    // from the video one.
    const bool image = g[1].data() != nullptr;
    const re2::StringPiece& digits = image ? g[1] : g[2];
    auto& map = image ? out.images : out.videos;
    if (map.emplace(Digits(std::string_view(digits.data(), digits.size())), counter).second) ++counter;
    pos = (g[0].data() - markdown.data()) + g[0].size();
  }
  return out;
}

// A long post with Markdown uses the video id for both ids, with the position its placeholder got
// in video_positions, or default_position if it has none. Type 1 uses the video id at
// default_position. Any other case uses default_position plus one as a string for both ids, so
// position 2 gives '3'.
VideoPatternIDs PickVideoPatternIDs(const std::string& video_id, int64_t default_position, int64_t video_index,
                                    int64_t post_type, std::string_view markdown,
                                    const std::map<int64_t, int64_t>& video_positions) {
  if (!markdown.empty() && post_type == 2) {
    auto it = video_positions.find(video_index);
    return {video_id, video_id, it == video_positions.end() ? default_position : it->second};
  }
  if (post_type != 1) {
    const std::string id = std::to_string(default_position + 1);
    return {id, id, default_position};
  }
  return {video_id, video_id, default_position};
}

// True when the text holds at least one video placeholder, whatever its index; HasImagePlaceholder
// does the same for images.
bool HasVideoPlaceholder(std::string_view markdown) {
  static const RE2 re(kVideoPlaceholder);
  return RE2::PartialMatch(re2::StringPiece(markdown.data(), markdown.size()), re);
}

bool HasImagePlaceholder(std::string_view markdown) {
  static const RE2 re(kImagePlaceholder);
  return RE2::PartialMatch(re2::StringPiece(markdown.data(), markdown.size()), re);
}

}  // namespace commands::feed
