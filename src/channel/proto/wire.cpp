/*
 * Writes and reads the Protocol Buffers wire format. The writers build each key from a field
 * number and wire type, and they skip fields whose value is zero or empty. The Size functions
 * report exactly what the matching Append functions write. FieldReader walks one message with a
 * position and two end flags. Fields, FirstBytes and ProtoFields run it under different WalkRules.
 */
#include "channel/proto/wire.h"

namespace channel::proto {

void AppendVarint(std::string* out, uint64_t v) {
  // Example: 300 writes AC then 02. The low seven bits, 0x2C, are written with the continuation
  // bit set, followed by the remaining 2.
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

size_t VarintSize(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

namespace {
// Only the low three bits of the wire type are kept; field 1 with type 2 gives key 0x0A.
uint64_t Key(uint64_t field, int wire_type) { return (field << 3) | static_cast<uint64_t>(wire_type & 7); }
}  // namespace

void AppendFieldVarint(std::string* out, uint64_t field, uint64_t v) {
  // Zero is omitted, and FieldVarintSize reports 0 for it to match.
  if (v == 0) return;
  AppendVarint(out, Key(field, kVarint));
  AppendVarint(out, v);
}

void AppendFieldHeader(std::string* out, uint64_t field, size_t len) {
  AppendVarint(out, Key(field, kBytes));
  AppendVarint(out, len);
}

void AppendFieldBytes(std::string* out, uint64_t field, std::string_view bytes) {
  if (bytes.empty()) return;
  AppendFieldHeader(out, field, bytes.size());
  out->append(bytes);
}

size_t FieldVarintSize(uint64_t field, uint64_t v) {
  return v == 0 ? 0 : VarintSize(Key(field, kVarint)) + VarintSize(v);
}

size_t FieldBytesSize(uint64_t field, size_t len) {
  return len == 0 ? 0 : VarintSize(Key(field, kBytes)) + VarintSize(len) + len;
}

std::string EncodeVarint(uint64_t v) {
  std::string out;
  AppendVarint(&out, v);
  return out;
}

std::string EncodeKey(uint64_t field, int wire_type) { return EncodeVarint(Key(field, wire_type)); }

std::string EncodeFieldVarint(uint64_t field, uint64_t v) {
  std::string out;
  AppendFieldVarint(&out, field, v);
  return out;
}

std::string EncodeFieldBytes(uint64_t field, std::string_view bytes) {
  std::string out;
  // Reserves the exact size that AppendFieldBytes will write.
  out.reserve(FieldBytesSize(field, bytes.size()));
  AppendFieldBytes(&out, field, bytes);
  return out;
}

uint64_t ReadVarint(std::string_view data, size_t* pos) {
  uint64_t v = 0;
  unsigned shift = 0;
  while (*pos < data.size()) {
    auto b = static_cast<unsigned char>(data[(*pos)++]);
    // Groups past the 64th bit are still consumed, so *pos stays in step. A varint cut off by the
    // end returns the bits read so far.
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if ((b & 0x80) == 0) break;
  }
  return v;
}

bool FieldReader::Next(Field* f) {
  while (!done_ && pos_ < data_.size()) {
    uint64_t key = ReadVarint(data_, &pos_);
    *f = Field{};
    f->num = key >> 3;
    f->wire_type = static_cast<int>(key & 7);
    // `left` is measured after the key; the fixed-width types use it because they read no length.
    const size_t left = data_.size() - pos_;
    switch (f->wire_type) {
      case kVarint:
        f->varint = ReadVarint(data_, &pos_);
        return true;
      case kBytes: {
        uint64_t len = ReadVarint(data_, &pos_);
        const size_t avail = data_.size() - pos_;
        // Example: a length of 10 with 4 bytes left yields those 4 bytes under the default rules.
        // With cut_long_bytes false, the walk ends and is marked cut short.
        if (len > avail) {
          if (!rules_.cut_long_bytes) break;
          len = avail;
        }
        f->bytes = data_.substr(pos_, static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return true;
      }
      case kFixed64:
      case kFixed32: {
        const size_t width = f->wire_type == kFixed64 ? 8 : 4;
        if (width > left) break;
        f->bytes = data_.substr(pos_, width);
        pos_ += width;
        return true;
      }
      default:  // group markers and the unused types 6 and 7 carry nothing
        if (rules_.stop_at_group) break;
        // Only the key is consumed and the next key is read at once, so the contents of a group
        // are read as ordinary fields.
        continue;
    }
    // Reached only by a break out of the switch, which means a stop rule or a value running past
    // the end.
    cut_short_ = true;
    done_ = true;
  }
  // Reached when the data runs out, so Clean() is true exactly when no early stop happened.
  done_ = true;
  return false;
}

std::vector<Field> Fields(std::string_view data, WalkRules rules) {
  std::vector<Field> out;
  FieldReader r(data, rules);
  Field f;
  while (r.Next(&f)) out.push_back(f);
  return out;
}

std::string FirstBytes(std::string_view data, uint64_t num) {
  FieldReader r(data);
  Field f;
  // Default rules apply here, so an over-long length returns the bytes that remain, and a varint
  // with the same number is passed over.
  while (r.Next(&f))
    if (f.num == num && f.wire_type == kBytes) return std::string(f.bytes);
  return {};
}

ProtoFields::ProtoFields(std::string_view data) {
  // These rules are stricter than the defaults: group markers and over-long lengths end the walk,
  // and clean() records it.
  FieldReader r(data, WalkRules{.stop_at_group = true, .cut_long_bytes = false});
  Field f;
  while (r.Next(&f)) fields_.push_back(f);
  clean_ = r.Clean();
}

const Field* ProtoFields::Last(uint64_t num) const {
  // Scans from the end, so a repeated field resolves to its last occurrence.
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
    if (it->num == num) return &*it;
  return nullptr;
}

uint64_t ProtoFields::Varint(uint64_t num) const {
  const Field* f = Last(num);
  return f && f->wire_type == kVarint ? f->varint : 0;
}

bool ProtoFields::HasBytes(uint64_t num) const {
  const Field* f = Last(num);
  // Any non-varint field counts, so fixed 32-bit and 64-bit values are read as bytes too. Group
  // types never enter the map under these rules.
  return f && f->wire_type != kVarint;
}

std::string_view ProtoFields::Bytes(uint64_t num) const {
  return HasBytes(num) ? Last(num)->bytes : std::string_view();
}

std::vector<std::string_view> ProtoFields::AllBytes(uint64_t num) const {
  std::vector<std::string_view> out;
  for (const Field& f : fields_)
    if (f.num == num && f.wire_type != kVarint) out.push_back(f.bytes);
  return out;
}

}  // namespace channel::proto
