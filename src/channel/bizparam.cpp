/*
 * Turns a feed id into the serialized business parameter of a share link. The id is checked, its
 * hex head and decimal tail are parsed, and the pieces are packed as nested Protocol Buffers
 * fields.
 */
#include "channel/bizparam.h"

#include <cstdint>
#include <optional>

#include "channel/convert.h"
#include "channel/proto/wire.h"
#include "core/format.h"
#include "core/number.h"

namespace channel {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal text of even length to bytes; the error names the first bad byte.
core::Result<std::string> DecodeHex(std::string_view s) {
  std::string out;
  // Two digits are read per step, so the length must be even; the only caller passes exactly 16
  // characters.
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) {
      size_t bad = hi < 0 ? i : i + 1;
      return core::Error::Plain(
          core::Format("invalid hex byte %q at offset %d", {std::string(1, s[bad]), static_cast<int64_t>(bad)}));
    }
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

core::Result<std::string> BuildFeedBusinessParam(std::string_view feed_id) {
  const std::string id(feed_id);
  // A size of 24 covers "B_", the 16 hex digits and at least six more characters for the tiny id.
  if (id.size() < 24 || id.compare(0, 2, "B_") != 0)
    return core::Error::Plain(core::Format("feed_id 不合法: %s", {id}));

  auto raw = DecodeHex(feed_id.substr(2, 16));
  if (!raw) return core::Wrapf("feed_id hex 解码失败: %w", raw.error());
  const auto b = [&](int k) { return static_cast<uint32_t>(static_cast<unsigned char>((*raw)[k])); };
  // The first four decoded bytes are read least significant first: hex "01020000…" gives head
  // 0x201 = 513. The other four bytes are unused.
  const uint32_t head = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;

  std::string_view tail = feed_id.substr(18);
  // Everything from the first "0X" on is dropped before parsing, so "123450X9" gives 12345.
  if (size_t cut = tail.find("0X"); cut != std::string_view::npos) tail = tail.substr(0, cut);
  const std::optional<uint64_t> tiny_id = core::ParseUnsignedDecimal(tail);
  if (!tiny_id) {
    auto why = core::Error::Plain(core::Format("invalid unsigned decimal number %q", {std::string(tail)}));
    return core::Wrapf("feed_id poster_tiny_id 解析失败: %w", why);
  }

  // EncodeFieldVarint writes nothing for 0, so a head of 0 leaves field 2 out of the inner
  // message.
  const std::string inner =
      proto::EncodeFieldString(1, feed_id) + proto::EncodeFieldVarint(2, head) + proto::EncodeFieldVarint(3, *tiny_id);
  return proto::EncodeFieldVarint(1, 2) + proto::EncodeFieldBytes(2, inner);
}

}  // namespace channel
