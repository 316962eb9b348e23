// Rich text of posts, comments and notices, in either of its two forms (a
// base64 wire message, or a document map with typed elements), reduced to
// display text, image URLs, sticker and mentioned users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace channel::richtext {

struct Sticker {
  std::string type;  // "custom_face", "market_face" or "unknown"
  std::string url;
  std::string name;
  int64_t width = 0;
  int64_t height = 0;
  core::Object ToMap() const;  // {"type","url","name","width","height"}
};

struct AtUser {
  std::string id;
  std::string nick;
  core::Object ToMap() const;  // {"id","nick"}
};

struct Result {
  std::string text;
  std::vector<std::string> images;  // never null; empty when none
  std::optional<Sticker> sticker;
  std::vector<AtUser> at_users;  // empty when none
  // {"text","images","sticker" (map or null),"at_users" (list, empty when none)}.
  core::Object ToMap() const;
};

// Decodes a base64 wire message (standard padded, then URL-safe padded,
// then standard unpadded); text that decodes in none of them is the text.
Result Decode(std::string_view text);

// Decodes a document map; a text goes to Decode, null gives an empty
// result, any other value its "%v" text.
Result DecodeDict(const core::Value& v);

// Body text of a post document without its topics, trimmed at both ends.
// A text gives Decode's text (untrimmed); null gives "".
std::string DecodeDictBodyText(const core::Value& v);

}  // namespace channel::richtext
