/*
 * Decodes a rich-text post body into plain text, plus the images, sticker and mentioned users it
 * holds. Decode handles the base64 wire form: top-level field 1 is a content node, field 2 an
 * image and field 3 a sticker. DecodeDict handles the same body as a document tree, where each
 * "contents" item carries a numeric "type" and a matching content member; DecodeDictBodyText keeps
 * only the text of that form. A Node holds one piece of text and, for a mention, its user. Both
 * forms append nodes in order and collect users as they go.
 */
#include "channel/richtext/richtext.h"

#include "channel/convert.h"
#include "channel/proto/wire.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/number.h"
#include "core/reply_text.h"

namespace channel::richtext {

namespace {

using proto::Field;
using proto::FieldReader;
using proto::FirstBytes;
using proto::kBytes;
using proto::kVarint;

constexpr const char* kStickerNameDefault = "[表情包]";
constexpr const char* kMarketNameDefault = "[商城表情]";

std::string EmojiLabel(const std::string& name) { return name.empty() ? "[表情]" : "[" + name + "]"; }
std::string IconLabel(const std::string& url) { return url.empty() ? "[图片]" : "[图片:" + url + "]"; }

// --- wire form ----------------------------------------------------------

struct Node {
  std::string text;
  std::optional<AtUser> at;
};

Node ParseMention(std::string_view content) {
  // The mention's field 4 holds a user message, whose fields 1 and 2 are read as id and nick.
  std::string user = FirstBytes(content, 4);
  AtUser u{FirstBytes(user, 1), FirstBytes(user, 2)};
  // The text is "@" plus the nick even when the nick is empty, but a user is recorded only when
  // the id or the nick is non-empty.
  Node n{"@" + u.nick, std::nullopt};
  if (!u.id.empty() || !u.nick.empty()) n.at = std::move(u);
  return n;
}

std::string ParseLink(std::string_view content) {
  std::string url, display;
  FieldReader r(content);
  Field f;
  while (r.Next(&f)) {
    if (f.wire_type != kBytes) continue;
    // Later occurrences overwrite earlier ones, and the display text wins over the URL when both
    // are set.
    if (f.num == 1) url = f.bytes;
    if (f.num == 2) display = f.bytes;
  }
  return display.empty() ? url : display;
}

// The first length-delimited field among the known kinds decides the node.
Node ParseContentNode(std::string_view node) {
  FieldReader r(node);
  Field f;
  while (r.Next(&f)) {
    // Varint and fixed fields are skipped. An unknown bytes field lets the scan go on, and a node
    // with no known kind gives empty text.
    if (f.wire_type != kBytes) continue;
    switch (f.num) {
      case 3:
        return {FirstBytes(f.bytes, 1), std::nullopt};
      case 4:
        return ParseMention(f.bytes);
      case 5:
        return {ParseLink(f.bytes), std::nullopt};
      case 6:
        return {EmojiLabel(FirstBytes(f.bytes, 3)), std::nullopt};
      case 9:
        return {IconLabel(FirstBytes(f.bytes, 1)), std::nullopt};
      case 10: {
        std::string name = FirstBytes(f.bytes, 2);
        // A topic renders as "#" plus its name, or as "#话题" when the name is empty.
        return {name.empty() ? "#话题" : "#" + name, std::nullopt};
      }
      default:
        break;
    }
  }
  return {};
}

void ApplyCustomFace(std::string_view face, Sticker* s) {
  s->type = "custom_face";
  FieldReader r(face);
  Field f;
  while (r.Next(&f)) {
    // Only the custom face's name, URL, width and height are read; other fields are ignored.
    if (f.wire_type == kBytes && f.num == 4) s->name = f.bytes;
    if (f.wire_type == kBytes && f.num == 14) s->url = f.bytes;
    if (f.wire_type == kVarint && f.num == 6) s->width = static_cast<int64_t>(f.varint);
    if (f.wire_type == kVarint && f.num == 7) s->height = static_cast<int64_t>(f.varint);
  }
}

// Sticker fields apply in order, later ones overwriting earlier ones.
Sticker ParseSticker(std::string_view msg) {
  Sticker s;
  uint64_t kind = 0;
  FieldReader r(msg);
  Field f;
  while (r.Next(&f)) {
    if (f.num == 1 && f.wire_type == kVarint) {
      // The kind sets the type only when no market or custom face field appeared: kind 2 gives
      // custom_face, and any other value gives market_face.
      kind = f.varint;
    } else if (f.num == 2 && f.wire_type == kBytes) {
      s.type = "market_face";
      s.name = FirstBytes(f.bytes, 1);
      // A nameless market face gets the market default name; the generic sticker default below
      // covers every other case.
      if (s.name.empty()) s.name = kMarketNameDefault;
    } else if (f.num == 3 && f.wire_type == kBytes) {
      ApplyCustomFace(f.bytes, &s);
    }
  }
  if (s.type.empty()) s.type = kind == 2 ? "custom_face" : "market_face";
  if (s.name.empty()) s.name = kStickerNameDefault;
  return s;
}

// --- document form ------------------------------------------------------

bool IsMapOrRecord(const core::Value& v) { return v.is_object() || v.is_record(); }

// A member as text; any other kind counts as the empty text.
std::string Text(const core::Value& m, std::string_view key) { return core::FirstReplyText(m, {key}, core::kTextOnly); }

std::string FirstNonEmptyText(const core::Value& m, std::initializer_list<std::string_view> keys) {
  return core::FirstReplyText(m, keys, core::kNonEmptyTextOnly);
}

int64_t FirstNumber(const core::Value& m, std::initializer_list<std::string_view> keys) {
  return core::FirstReplyInt(m, keys, core::kNumberOnly);
}

int64_t ElementType(const core::Value& el) {
  const core::Value* t = el.find("type");
  if (t && t->is_int()) return t->as_int();
  // A double type is truncated, so 2.9 selects case 2. A missing or text type gives 0, which
  // matches no case.
  if (t && t->is_double()) return core::TruncSaturatingToInt64(t->as_double());
  return 0;
}

Node DecodeContentNodeDict(const core::Value& el) {
  auto content = [&](std::string_view camel, std::string_view snake) {
    return core::FirstMember(el, {camel, snake}, core::kMapOrRecordMember);
  };
  // These type numbers belong to the document form and differ from the wire field numbers: a link
  // is type 3 here but field 5 in ParseContentNode.
  switch (ElementType(el)) {
    case 1:
      if (auto* c = content("textContent", "text_content")) return {Text(*c, "text"), std::nullopt};
      break;
    case 2:
      if (auto* c = content("atContent", "at_content")) {
        const core::Value* user = c->find("user");
        // A mention without a user map still yields "@", but no user is recorded.
        if (!user || !IsMapOrRecord(*user)) return {"@", std::nullopt};
        AtUser u{Text(*user, "id"), Text(*user, "nick")};
        Node n{"@" + u.nick, std::nullopt};
        if (!u.id.empty() || !u.nick.empty()) n.at = std::move(u);
        return n;
      }
      break;
    case 3:
      if (auto* c = content("urlContent", "url_content")) {
        std::string display = Text(*c, "displayText");
        return {display.empty() ? Text(*c, "url") : display, std::nullopt};
      }
      break;
    case 4:
      if (auto* c = content("emojiContent", "emoji_content")) return {EmojiLabel(Text(*c, "name")), std::nullopt};
      break;
    case 7:
      if (auto* c = content("iconContent", "icon_content")) return {IconLabel(Text(*c, "url")), std::nullopt};
      break;
    case 8:
      if (auto* c = content("topicContent", "topic_content")) {
        const core::Value* tn = c->find("topicName");
        // The camel-case key is used only when it holds text; otherwise the snake-case key is
        // read.
        std::string name = tn && tn->is_string() ? tn->as_string() : Text(*c, "topic_name");
        if (name.empty()) return {"#话题", std::nullopt};
        // A leading "#" is dropped before one is added, so both "abc" and "#abc" give "#abc".
        return {"#" + (name[0] == '#' ? name.substr(1) : name), std::nullopt};
      }
      break;
    default:
      break;
  }
  return {};
}

Sticker DecodeStickerDict(const core::Value& s) {
  // A custom face is checked before a market face, so a sticker holding both is taken as custom.
  if (const core::Value* c = core::FirstMember(s, {"custom_face", "customFace"}, core::kMapOrRecordMember)) {
    Sticker k{"custom_face", FirstNonEmptyText(*c, {"origin_image_url", "originImageUrl"}),
              FirstNonEmptyText(*c, {"file_name", "fileName", "file_uuid", "fileUuid"}),
              FirstNumber(*c, {"pic_width", "picWidth"}), FirstNumber(*c, {"pic_height", "picHeight"})};
    if (k.name.empty()) k.name = kStickerNameDefault;
    return k;
  }
  if (const core::Value* m = core::FirstMember(s, {"market_face", "marketFace"}, core::kMapOrRecordMember)) {
    Sticker k{"market_face", "", FirstNonEmptyText(*m, {"bytes_face_name", "bytesFaceName"}),
              FirstNumber(*m, {"width", "uint32_image_width"}), FirstNumber(*m, {"height", "uint32_image_height"})};
    if (k.name.empty()) k.name = kMarketNameDefault;
    return k;
  }
  // With neither member, the sticker is typed "unknown" and given the default name.
  return Sticker{"unknown", "", kStickerNameDefault, 0, 0};
}

// A list member of any list kind, as generic items; empty otherwise.
core::List ListMember(const core::Value& m, std::string_view key) {
  const core::Value* v = m.find(key);
  // to_list turns any list kind into generic items, so typed lists are walked the same way.
  return v ? v->to_list() : core::List{};
}

}  // namespace

core::Object Sticker::ToMap() const {
  return {{"type", type}, {"url", url}, {"name", name}, {"width", width}, {"height", height}};
}

core::Object AtUser::ToMap() const { return {{"id", id}, {"nick", nick}}; }

core::Object Result::ToMap() const {
  core::ObjectList ats;
  for (const auto& u : at_users) ats.push_back(u.ToMap());
  core::Object m;
  m["text"] = text;
  m["images"] = core::StringList(images);
  // The sticker key is always present and stays null when the body had no sticker.
  m["sticker"] = nullptr;
  if (sticker) m["sticker"] = sticker->ToMap();
  m["at_users"] = std::move(ats);
  return m;
}

Result Decode(std::string_view text) {
  Result res;
  if (text.empty()) return res;
  // Alphabets are tried in order: standard, URL, then raw standard. Text that none of them accepts
  // becomes the body's text as it stands.
  auto raw = core::Base64Decode(text, core::B64::Std);
  if (!raw) raw = core::Base64Decode(text, core::B64::URL);
  if (!raw) raw = core::Base64Decode(text, core::B64::RawStd);
  if (!raw) {
    res.text = text;
    return res;
  }
  FieldReader r(*raw);
  Field f;
  while (r.Next(&f)) {
    // Only length-delimited fields are used, and text pieces are joined with no separator.
    if (f.wire_type != kBytes) continue;
    if (f.num == 1) {
      Node n = ParseContentNode(f.bytes);
      res.text += n.text;
      if (n.at) res.at_users.push_back(std::move(*n.at));
    } else if (f.num == 2) {
      // An image's URL is its field 3; images without one are dropped.
      if (std::string url = FirstBytes(f.bytes, 3); !url.empty()) res.images.push_back(std::move(url));
    } else if (f.num == 3) {
      // A later sticker field replaces an earlier one.
      res.sticker = ParseSticker(f.bytes);
    }
  }
  return res;
}

Result DecodeDict(const core::Value& v) {
  Result res;
  if (v.is_null()) return res;
  // A string body is taken as the wire form and goes through Decode.
  if (v.is_string()) return Decode(v.as_string());
  if (!IsMapOrRecord(v)) {
    // Other scalars become their "%v" text.
    res.text = core::FormatV(v);
    return res;
  }
  for (const auto& el : ListMember(v, "contents")) {
    if (!IsMapOrRecord(el)) continue;
    Node n = DecodeContentNodeDict(el);
    res.text += n.text;
    if (n.at) res.at_users.push_back(std::move(*n.at));
  }
  for (const auto& img : ListMember(v, "images"))
    if (std::string url = Text(img, "picUrl"); !url.empty()) res.images.push_back(std::move(url));
  if (const core::Value* s = v.find("sticker"); s && IsMapOrRecord(*s)) res.sticker = DecodeStickerDict(*s);
  return res;
}

std::string DecodeDictBodyText(const core::Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return Decode(v.as_string()).text;
  if (!IsMapOrRecord(v)) return core::FormatV(v);
  std::string text;
  for (const auto& el : ListMember(v, "contents"))
    if (IsMapOrRecord(el) && ElementType(el) != 8) text += DecodeContentNodeDict(el).text;
  return core::TrimSpace(text);
}

}  // namespace channel::richtext
