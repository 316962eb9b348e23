/*
 * Encodes and decodes Base64 in four forms: the form chooses the alphabet and whether "=" padding
 * is written and required. Encoding walks whole three-byte groups, then a one- or two-byte tail.
 * Both decoders share DecodeInto. It maps each character through a 256-entry table built once per
 * alphabet, collects six-bit values four at a time, and appends their bytes through Flush. The
 * strict decoder drops the output on a fault; the tolerant one returns what was appended.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace core {

namespace {

constexpr std::string_view kStdChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsURL(B64 f) { return f == B64::URL || f == B64::RawURL; }
bool IsPadded(B64 f) { return f == B64::Std || f == B64::URL; }

using Table = std::array<int8_t, 256>;

Table MakeTable(std::string_view chars) {
  Table t;
  // -1 marks every byte outside the alphabet; DecodeInto rejects such a byte.
  t.fill(-1);
  for (size_t i = 0; i < chars.size(); ++i) t[static_cast<unsigned char>(chars[i])] = static_cast<int8_t>(i);
  return t;
}

const Table& TableFor(B64 f) {
  static const Table std_table = MakeTable(kStdChars);
  static const Table url_table = MakeTable(kURLChars);
  return IsURL(f) ? url_table : std_table;
}

// Appends the bytes of a group of n (2..4) six-bit values.
void Flush(const uint8_t* q, int n, std::string& out) {
  // Unfilled slots of q are zero. Example: "TWE" gives 19, 22, 4; the 24-bit value's top bytes are
  // 'M' and 'a', and n == 3 appends just those two.
  uint32_t v = (uint32_t(q[0]) << 18) | (uint32_t(q[1]) << 12) | (uint32_t(q[2]) << 6) | q[3];
  out += static_cast<char>(v >> 16);
  if (n >= 3) out += static_cast<char>(v >> 8);
  if (n == 4) out += static_cast<char>(v);
}

// Decodes into *out; returns true when the whole text is well-formed. On a
// fault *out holds the bytes of the whole groups before it.
bool DecodeInto(std::string_view text, B64 form, std::string* out) {
  const Table& table = TableFor(form);
  const bool padded = IsPadded(form);
  out->reserve(text.size() / 4 * 3 + 3);
  uint8_t q[4] = {0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    int8_t d = table[static_cast<unsigned char>(c)];
    if (d < 0) return false;
    q[n++] = static_cast<uint8_t>(d);
    if (n == 4) {
      Flush(q, 4, *out);
      // Clears the group so a trailing partial group has zeros in its unfilled low slots.
      q[0] = q[1] = q[2] = q[3] = 0;
      n = 0;
    }
  }
  if (i == text.size()) {  // no padding met
    if (n == 0) return true;
    // One leftover character carries six bits, less than a byte. A padded form needs "=" to end a
    // partial group.
    if (n == 1 || padded) return false;
    Flush(q, n, *out);
    return true;
  }
  // At an "=": only padded forms, only after 2 or 3 characters of a group,
  // exactly enough "=" to fill it, then nothing but line breaks.
  if (!padded || n < 2) return false;
  // Two leftover characters need "==", three need "=".
  int need = 4 - n;
  for (; i < text.size() && need > 0; ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c != '=') return false;
    --need;
  }
  if (need > 0) return false;
  for (; i < text.size(); ++i)
    if (text[i] != '\r' && text[i] != '\n') return false;
  // The partial group is flushed only after the padding checks pass, so a fault leaves only the
  // whole groups in *out.
  Flush(q, n, *out);
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view bytes, B64 form) {
  std::string_view chars = IsURL(form) ? kURLChars : kStdChars;
  std::string out;
  // Four characters per started three-byte group: 4 bytes give 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += chars[v >> 18];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    out += chars[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = b(i) << 16;
    if (rest == 2) v |= b(i + 1) << 8;
    out += chars[v >> 18];
    out += chars[(v >> 12) & 63];
    if (rest == 2) out += chars[(v >> 6) & 63];
    // Example: "Ma" becomes "TWE=" in Std and "TWE" in RawStd.
    if (IsPadded(form)) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text, B64 form) {
  std::string out;
  if (!DecodeInto(text, form, &out)) return std::nullopt;
  return out;
}

std::string Base64DecodePrefix(std::string_view text, B64 form) {
  std::string out;
  // The well-formed result is ignored; whatever was appended before a fault is returned.
  DecodeInto(text, form, &out);
  return out;
}

}  // namespace core
