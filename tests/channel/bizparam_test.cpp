/*
 * Checks BuildFeedBusinessParam, which turns an id of "B_", 16 hex digits and a decimal tail into
 * a nested wire message. The outer part is field 1 = 2 plus a field 2 message. That message holds
 * the id as bytes, a head number read little-endian from the first four hex-decoded bytes, and the
 * tail number. Results are compared as lower-case hex so a mismatch shows where it starts.
 */
#include <gtest/gtest.h>

#include "channel/bizparam.h"
#include "channel/proto/wire.h"

using namespace channel;

namespace {

// Renders each byte as two lower-case hex digits, high nibble first, so "\x0a" becomes "0a".
std::string Hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += std::string{d[c >> 4], d[c & 15]};
  return out;
}

}  // namespace

// Traced: the inner message is 0a 18, then the 24-byte id, then 10 01 (head bytes 01 00 00 00 read
// little-endian give 1), then 18 c0 c4 07 (123456 = 0x40 + 0x44*128 + 7*16384). That is 32 bytes,
// so the outer length is 0x20 and the total is 36.
TEST(FeedBusinessParam, WorkedExample) {
  const std::string id = "B_01000000ffffffff123456";
  auto got = BuildFeedBusinessParam(id);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->size(), 36u);
  EXPECT_EQ(Hex(*got),
            "08021220"
            "0a18" +
                Hex(id) +
                "1001"
                "18c0c407");
}

TEST(FeedBusinessParam, FieldsAndLengths) {
  struct Case {
    std::string id;
    std::string want_hex;
  } cases[] = {
      // Zero head bytes leave field 2 out; hex may be upper case.
      {"B_00000000ABCDEF01123456",
       "0802121e"
       "0a18" +
           Hex("B_00000000ABCDEF01123456") + "18c0c407"},
      // Tiny id 0 leaves field 3 out; the tail is cut at the first "0X".
      {"B_02000000ffffffff00XAB0X",
       "0802121d"
       "0a19" +
           Hex("B_02000000ffffffff00XAB0X") + "1002"},
      {"B_01000000ffffffff1234560Xabc",
       "08021225"
       "0a1d" +
           Hex("B_01000000ffffffff1234560Xabc") +
           "1001"
           "18c0c407"},
  };
  for (const auto& c : cases) {
    auto got = BuildFeedBusinessParam(c.id);
    ASSERT_TRUE(got.ok()) << c.id << ": " << got.error().message();
    EXPECT_EQ(Hex(*got), c.want_hex) << c.id;
  }
  // Little-endian head: bytes 78 56 34 12 give 0x12345678.
  auto head = BuildFeedBusinessParam("B_7856341200000000000001");
  ASSERT_TRUE(head.ok());
  // The head is looked for anywhere in the output as field 2's key 0x10 followed by its varint.
  EXPECT_NE(head->find(std::string("\x10") + proto::EncodeVarint(0x12345678)), std::string::npos);

  // An inner message over 127 bytes takes a two-byte length.
  const std::string long_id = "B_01000000ffffffff70X" + std::string(130, 'a');
  // The tail "70X..." is cut at "0X" to "7", so the message ends 18 07. The id is 151 bytes, which
  // makes the inner message 158 bytes and needs a two-byte length.
  auto got = BuildFeedBusinessParam(long_id);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const size_t inner = 3 + long_id.size() + 4;  // 0a, 2-byte length, id, then 10 01 18 07
  EXPECT_EQ(got->substr(got->size() - 4), "\x10\x01\x18\x07");
  ASSERT_GT(inner, 127u);
  ASSERT_EQ(proto::EncodeVarint(inner).size(), 2u);
  EXPECT_EQ(got->substr(0, 5), "\x08\x02\x12" + proto::EncodeVarint(inner));
  EXPECT_EQ(got->size(), 3 + 2 + inner);
}

// Each id must fail with a message that starts with its prefix; shape failures quote the whole id,
// later ones only name the stage.
TEST(FeedBusinessParam, Rejects) {
  struct Case {
    const char* id;
    const char* prefix;
  } cases[] = {
      {"B_01000000ffffffff12345", "feed_id 不合法: B_01000000ffffffff12345"},  // 23 characters
      {"b_01000000ffffffff123456", "feed_id 不合法: b_01000000ffffffff123456"},
      {"", "feed_id 不合法: "},
      {"B_01000000fffffgff123456", "feed_id hex 解码失败: "},
      {"B_01000000ffffffff0X3456", "feed_id poster_tiny_id 解析失败: "},
      {"B_01000000ffffffff+23456", "feed_id poster_tiny_id 解析失败: "},
      {"B_01000000ffffffff 23456", "feed_id poster_tiny_id 解析失败: "},
      {"B_01000000ffffffff123x56", "feed_id poster_tiny_id 解析失败: "},
      {"B_01000000ffffffff18446744073709551616", "feed_id poster_tiny_id 解析失败: "},
  };
  for (const auto& c : cases) {
    auto got = BuildFeedBusinessParam(c.id);
    ASSERT_FALSE(got.ok()) << c.id;
    EXPECT_EQ(got.error().message().rfind(c.prefix, 0), 0u) << got.error().message();
  }
  // The largest uint64 is accepted while one more is refused above, so the tail is read as
  // unsigned 64-bit without wrapping.
  EXPECT_TRUE(BuildFeedBusinessParam("B_01000000ffffffff18446744073709551615").ok());
}
