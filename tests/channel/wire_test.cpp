/*
 * Exercises the protobuf-style wire helpers. It checks that varints encode and read back byte for
 * byte, and that field encoders emit nothing for a zero varint or empty bytes. It also compares
 * what the Fields walker yields under lenient and strict WalkRules, and checks which occurrence
 * FirstBytes picks.
 */
#include <gtest/gtest.h>

#include <limits>

#include "channel/proto/wire.h"

using namespace channel::proto;
using namespace std::string_literals;

TEST(Wire, Writers) {
  // Each value must encode to exactly these bytes and read back consuming every byte. For example,
  // 300 is 0b10_0101100: the low seven bits give 0x2c, which becomes 0xac with the continuation
  // bit set, and the remaining bits give 0x02.
  struct Case {
    uint64_t v;
    std::string want;
  } cases[] = {
      {0, "\x00"s},      {1, "\x01"},
      {127, "\x7f"},     {128, "\x80\x01"},
      {300, "\xac\x02"}, {std::numeric_limits<uint64_t>::max(), "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeVarint(c.v), c.want) << c.v;
    size_t pos = 0;
    EXPECT_EQ(ReadVarint(c.want, &pos), c.v);
    EXPECT_EQ(pos, c.want.size());
  }
  // A key is (field << 3) | wire type. Field 1 as a varint gives 0x08, and field 100 gives 800, a
  // two-byte varint 0xa0 0x06. A zero value writes no field at all.
  EXPECT_EQ(EncodeFieldVarint(1, 2), "\x08\x02");
  EXPECT_EQ(EncodeFieldVarint(100, 1), "\xa0\x06\x01");
  EXPECT_EQ(EncodeFieldVarint(3, 0), "");
  // Field 107 with wire type 2 gives key 858: its low seven bits are 0x5a, or 0xda with the
  // continuation bit, then 858 >> 7 = 6 gives 0x06. The length 2 and the bytes follow.
  EXPECT_EQ(EncodeFieldBytes(107, "ab"),
            "\xda\x06\x02"
            "ab");
  EXPECT_EQ(EncodeFieldBytes(2, ""), "");
  // A 200-byte string needs a two-byte length. After key 0x0a (field 1, type 2), 200 encodes as
  // 0xc8 0x01, because its low seven bits are 0x48 and 200 >> 7 = 1.
  EXPECT_EQ(EncodeFieldString(1, std::string(200, 'x')).substr(0, 3), "\x0a\xc8\x01");
}

TEST(Wire, VarintEdges) {
  // Bits beyond the 64th are dropped; a varint cut off by the end keeps its bits.
  std::string eleven = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x00"s;
  size_t pos = 0;
  // The tenth byte has its high bit clear, so the read ends there and the trailing zero byte stays
  // unread.
  EXPECT_EQ(ReadVarint(eleven, &pos), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(pos, 10u);
  std::string long_run(40, '\x80');
  long_run += '\x01';
  pos = 0;
  // The reader keeps going past ten bytes until it meets a byte without the continuation bit, so
  // all 41 bytes are consumed.
  EXPECT_EQ(ReadVarint(long_run, &pos), 0u);
  EXPECT_EQ(pos, long_run.size());
  pos = 0;
  // A lone continuation byte at the end of input gives its low seven bits and advances by one
  // byte.
  EXPECT_EQ(ReadVarint("\xac", &pos), 0x2cu);
  EXPECT_EQ(pos, 1u);
}

namespace {

struct Seen {
  uint64_t num;
  int wt;
  uint64_t varint;
  std::string bytes;
  bool operator==(const Seen&) const = default;
};

// Flattens each walked field into a comparable record, copying the bytes view into an owned string
// so it outlives the walk.
std::vector<Seen> Walk(const std::string& data, WalkRules rules = {}) {
  std::vector<Seen> out;
  for (const auto& f : Fields(data, rules)) out.push_back({f.num, f.wire_type, f.varint, std::string(f.bytes)});
  return out;
}

}  // namespace

TEST(Wire, WalkRules) {
  const WalkRules lenient{};
  // Comparing the cases shows the difference. Strict ends the walk at a group key and drops a
  // length-delimited field whose length runs past the end. Lenient skips group keys and keeps
  // whatever bytes remain.
  const WalkRules strict{.stop_at_group = true, .cut_long_bytes = false};
  // In both modes a short fixed-width field ends the walk, and a key cut off at the end still
  // yields one all-zero record.
  struct Case {
    const char* name;
    std::string data;
    std::vector<Seen> lenient, strict;
  } cases[] = {
      {"plain", "\x08\x96\x01\x12\x02hi", {{1, 0, 150, ""}, {2, 2, 0, "hi"}}, {{1, 0, 150, ""}, {2, 2, 0, "hi"}}},
      {"group keys carry nothing", "\x0b\x0c\x0e\x0f\x10\x05", {{2, 0, 5, ""}}, {}},
      {"long length cut at the end",
       "\x08\x01\x12\x7f"
       "abc",
       {{1, 0, 1, ""}, {2, 2, 0, "abc"}},
       {{1, 0, 1, ""}}},
      {"huge length",
       "\x12\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"
       "ab"s,
       {{2, 2, 0, "ab"}},
       {}},
      {"fixed widths",
       "\x09"
       "12345678"
       "\x15"
       "abcd"
       "\x18\x03",
       {{1, 1, 0, "12345678"}, {2, 5, 0, "abcd"}, {3, 0, 3, ""}},
       {{1, 1, 0, "12345678"}, {2, 5, 0, "abcd"}, {3, 0, 3, ""}}},
      {"short fixed ends the walk",
       "\x08\x01\x0d"
       "abc",
       {{1, 0, 1, ""}},
       {{1, 0, 1, ""}}},
      {"key cut off at the end", "\x08\x01\x80", {{1, 0, 1, ""}, {0, 0, 0, ""}}, {{1, 0, 1, ""}, {0, 0, 0, ""}}},
      {"empty", "", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Walk(c.data, lenient), c.lenient) << c.name;
    EXPECT_EQ(Walk(c.data, strict), c.strict) << c.name;
  }
}

TEST(Wire, FirstBytesTakesTheFirstLengthDelimitedOccurrence) {
  // The varint occurrence of field 1 comes first but is passed over. The first length-delimited
  // occurrence, "a", wins over "b", and a field that never occurs gives an empty string.
  std::string m = EncodeFieldVarint(1, 7) + EncodeFieldString(1, "a") + EncodeFieldString(1, "b");
  EXPECT_EQ(FirstBytes(m, 1), "a");
  EXPECT_EQ(FirstBytes(m, 2), "");
}
