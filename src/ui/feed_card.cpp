// The "feed" layout: one post as a card with its pictures.
#include <cmath>
#include <ostream>

#include "core/format.h"
#include "core/io.h"
#include "core/number.h"
#include "core/reply_text.h"
#include "ui/image.h"
#include "ui/render.h"

namespace ui {
namespace {

constexpr Style kCardTitleStyle = Style().Bold().Fg(0xbc8cff);
constexpr Style kBodyStyle = Style().Fg(0xe6edf3).Width(78);
constexpr Style kLinkStyle = Style().Fg(0x58a6ff);
// Caps only the pictures drawn inline; the link list shown when none is drawn has no cap.
constexpr size_t kMaxCardPictures = 6;

// Each call writes one line to standard error, not standard output.
void Line(std::string_view s) { core::Stderr() << s << '\n'; }

// A missing key gives ""; a present value goes through SafeString.
std::string Text(const core::Object& post, const std::string& key) {
  auto it = post.find(key);
  return it == post.end() ? "" : SafeString(it->second);
}

// Integers pass through and doubles are truncated, falling back to 0 when TruncToInt64OrNone gives
// nothing; a missing key or any other type, such as a string, also counts as 0.
int64_t Counter(const core::Object& post, const std::string& key) {
  auto it = post.find(key);
  if (it == post.end()) return 0;
  if (it->second.is_int()) return it->second.as_int();
  if (it->second.is_double()) return core::TruncToInt64OrNone(it->second.as_double()).value_or(0);
  return 0;
}

// Links of a media list: texts, or records carrying the link under one of
// `keys` (as the post detail gives them). Empty ones are skipped.
std::vector<std::string> Links(const core::Object& post, const std::string& key,
                               std::initializer_list<std::string_view> keys) {
  std::vector<std::string> out;
  auto it = post.find(key);
  if (it == post.end()) return out;
  for (const core::Value& item : it->second.to_list()) {
    if (item.is_string()) {
      if (!item.as_string().empty()) out.push_back(item.as_string());
      continue;
    }
    // A record gives the first of `keys` that holds non-empty text, e.g. {"picUrl": "", "url":
    // "u"} gives "u" when FirstMember skips empty members, and a record with neither adds nothing.
    if (const core::Value* link = core::FirstMember(item, keys, core::kNonEmptyTextMember))
      out.push_back(link->as_string());
  }
  return out;
}

}  // namespace

void RenderFeedCard(const core::Object& input) {
  const core::Object* post = &input;
  std::optional<core::Object> inner;
  // The post is unwrapped from {"feed": {...}} only when "feed" is the sole key and its value
  // converts to a map; `inner` outlives every use of `post`, which may point into it.
  if (input.size() == 1 && input.count("feed") && (inner = ToMap(input.at("feed")))) post = &*inner;

  std::string title = Text(*post, "title");
  if (!title.empty()) {
    Line("");
    Line(kCardTitleStyle.Render(title));
    std::string rule;
    // Built by repetition because "─" is several bytes in UTF-8, so std::string(50, c) cannot hold
    // it.
    for (int i = 0; i < 50; i++) rule += "─";
    Line(kDimStyle.Render(rule));
  }
  std::string content = Text(*post, "content");
  if (!content.empty()) Line(kBodyStyle.Render(content));

  std::vector<std::string> pictures;
  // The cover comes first, then the "images" links, so it takes the first of the six inline slots.
  auto cover = post->find("cover");
  if (cover != post->end() && cover->second.is_string() && !cover->second.as_string().empty())
    pictures.push_back(cover->second.as_string());
  for (auto& link : Links(*post, "images", {"picUrl", "url"})) pictures.push_back(std::move(link));

  int printed = 0;
  if (TerminalSupportsImages()) {
    for (size_t i = 0; i < pictures.size() && i < kMaxCardPictures; i++) {
      std::string drawn = RenderImageFromURL(pictures[i], 40, 15);
      // A picture that could not be fetched or drawn is skipped and not counted in `printed`.
      if (drawn.empty()) continue;
      Line(drawn);
      printed++;
    }
    // The note counts every picture past the sixth, even when some of the first six failed to
    // draw.
    if (pictures.size() > kMaxCardPictures)
      Line(kDimStyle.Render(
          core::Format("  ... 还有 %d 张图片", {static_cast<int64_t>(pictures.size() - kMaxCardPictures)})));
  }
  // When nothing was drawn, because the terminal is dumb or every attempt failed, all links are
  // listed instead: 8 pictures give "[8 张图片]" and 8 link lines.
  if (printed == 0 && !pictures.empty()) {
    Line(kDimStyle.Render(core::Format("[%d 张图片]", {static_cast<int64_t>(pictures.size())})));
    for (size_t i = 0; i < pictures.size(); i++)
      Line(kDimStyle.Render(core::Format("  📷 图片%d: ", {static_cast<int64_t>(i + 1)})) +
           kLinkStyle.Render(SanitizeForTerminal(pictures[i])));
  }

  std::vector<std::string> videos = Links(*post, "videos", {"playUrl", "url"});
  if (!videos.empty()) {
    Line(kDimStyle.Render(core::Format("[%d 个视频]", {static_cast<int64_t>(videos.size())})));
    for (size_t i = 0; i < videos.size(); i++)
      Line(kDimStyle.Render(core::Format("  🎬 视频%d: ", {static_cast<int64_t>(i + 1)})) +
           kLinkStyle.Render(SanitizeForTerminal(videos[i])));
  }
  Line("");

  std::string meta;
  // Non-empty fields are joined with " | ", so only author and channel_name give "author |
  // channel".
  for (const char* key : {"author", "guild_name", "channel_name", "create_time"}) {
    std::string v = Text(*post, key);
    if (v.empty()) continue;
    if (!meta.empty()) meta += " | ";
    meta += v;
  }
  if (!meta.empty()) Line(kDimStyle.Render(meta));

  // Both counters are always printed, as 0 when missing or not numeric.
  std::string counters = kLinkStyle.Render(core::Format("点赞 %d", {Counter(*post, "prefer_count")})) + "  " +
                         kLinkStyle.Render(core::Format("评论 %d", {Counter(*post, "comment_count")}));
  std::string share = Text(*post, "share_url");
  if (!share.empty()) counters += "  " + kDimStyle.Render(share);
  Line(counters);
  Line("");
}

}  // namespace ui
