// Protocol Buffers wire format: varint and field writers, and a field
// reader that never fails and never reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace channel::proto {

enum WireType : int { kVarint = 0, kFixed64 = 1, kBytes = 2, kGroupStart = 3, kGroupEnd = 4, kFixed32 = 5 };

// --- writers ------------------------------------------------------------

// 7 bits a byte, least significant group first; 0 is the single byte 00.
std::string EncodeVarint(uint64_t v);
// Key (field<<3 | wire type) as a varint.
std::string EncodeKey(uint64_t field, int wire_type);
// Key + varint; nothing at all when v is 0.
std::string EncodeFieldVarint(uint64_t field, uint64_t v);
// Key + length + bytes; nothing at all when the bytes are empty.
std::string EncodeFieldBytes(uint64_t field, std::string_view bytes);
inline std::string EncodeFieldString(uint64_t field, std::string_view text) { return EncodeFieldBytes(field, text); }

// The same writers appending to a buffer, and the sizes they write, so that
// a message can be laid out once with the lengths of its nested fields
// known before their bytes are written.
void AppendVarint(std::string* out, uint64_t v);
void AppendFieldVarint(std::string* out, uint64_t field, uint64_t v);
void AppendFieldBytes(std::string* out, uint64_t field, std::string_view bytes);
// Key + length of a field whose `len` bytes the caller appends next.
void AppendFieldHeader(std::string* out, uint64_t field, size_t len);
size_t VarintSize(uint64_t v);
size_t FieldVarintSize(uint64_t field, uint64_t v);  // 0 when v is 0
size_t FieldBytesSize(uint64_t field, size_t len);   // 0 when len is 0

// --- reader -------------------------------------------------------------

// Reads a varint at *pos: bytes until one has its high bit clear or the
// data ends; groups beyond the 64th bit are dropped. Advances *pos.
uint64_t ReadVarint(std::string_view data, size_t* pos);

struct Field {
  uint64_t num = 0;
  int wire_type = 0;
  uint64_t varint = 0;     // wire type 0
  std::string_view bytes;  // wire types 2, 1 (8 bytes) and 5 (4 bytes); views the input
};

// How a walk treats the two kinds of damaged or unusual input.
struct WalkRules {
  // Wire types 3, 4, 6 and 7: false = only the key is consumed and the walk
  // goes on; true = the walk ends there.
  bool stop_at_group = false;
  // A length reaching past the end: true = the bytes are cut at the end of
  // the data and emitted; false = the walk ends there.
  bool cut_long_bytes = true;
};

// Steps through the fields of one message. A fixed-width value (types 1
// and 5) running past the end always ends the walk.
class FieldReader {
 public:
  explicit FieldReader(std::string_view data, WalkRules rules = {}) : data_(data), rules_(rules) {}
  // Next field, or false at the end of the walk.
  bool Next(Field* f);
  // After the walk: true when it ended at the end of the data, false when
  // a stop rule or a value running past the end ended it early.
  bool Clean() const { return done_ && !cut_short_; }

 private:
  std::string_view data_;
  WalkRules rules_;
  size_t pos_ = 0;
  bool done_ = false;
  bool cut_short_ = false;
};

// All fields of a message under the given rules (views into `data`).
std::vector<Field> Fields(std::string_view data, WalkRules rules = {});

// The bytes of the first length-delimited field `num`; "" when absent.
std::string FirstBytes(std::string_view data, uint64_t num);

// --- field map -------------------------------------------------------------

// Every field of a message by number, occurrences in the order met. The
// walk stops at group markers and types 6/7 and at a value running past
// the end; it never fails. Byte values view the parsed input, which must
// outlive the map.
class ProtoFields {
 public:
  explicit ProtoFields(std::string_view data);

  // The last occurrence of a field, or null when absent.
  const Field* Last(uint64_t num) const;
  // The last occurrence as a number; 0 when absent or not a varint.
  uint64_t Varint(uint64_t num) const;
  // The last occurrence as bytes (types 2, 1 and 5); "" when absent or a
  // varint.
  std::string_view Bytes(uint64_t num) const;
  // True when the last occurrence carries bytes.
  bool HasBytes(uint64_t num) const;
  // Every occurrence that carries bytes, in order.
  std::vector<std::string_view> AllBytes(uint64_t num) const;
  // True when the walk reached the end of the data without stopping early.
  bool clean() const { return clean_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
  bool clean_ = true;
};

}  // namespace channel::proto
