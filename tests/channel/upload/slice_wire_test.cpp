/*
 * Checks the slice-upload wire codec byte for byte. It covers request encoding through
 * EncodeSliceUploadReq wrapped by EncodeReqBody, and the one-pass WriteReqBody against that nested
 * path together with its buffer reuse. It also covers reply decoding with DecodeRspBody and
 * DecodeSliceUploadRsp, the LooksLikeRspBody sniff, and GetCumulateSHA1 over files written to a
 * temporary folder. Expected bytes are spelled out as protobuf tags, lengths and varints. They are
 * compared as lower hex, so a mismatch prints readable digits.
 */
#include <gtest/gtest.h>

#include "channel/upload/slice_wire.h"
#include "fakes/scoped_env.h"
#include "platform/digest.h"

using namespace channel::upload;
using namespace std::string_literals;

namespace {

// Lower hex keeps EXPECT_EQ failure output printable; platform::HexLower does the conversion.
std::string Hex(std::string_view b) { return platform::HexLower(b); }

}  // namespace

TEST(SliceWire, PlainRequestBytes) {
  // Slice 0 of a one-byte file, app id 0, no key: only the fields that are set.
  const std::string sha = platform::SHA1("x");
  SliceReq r;
  r.slice_sha1 = sha;
  r.data = "x";
  // The outer body puts field 1 = 2 and field 3 = sequence 1 before the inner message in field 107
  // (0xda 0x06); app id 0 leaves field 2 out.
  std::string body = EncodeReqBody(0, 1, EncodeSliceUploadReq(r));
  // Inner fields in order: field 1 holds the text "0", field 5 (0x2a 0x14) holds the 20-byte SHA-1
  // and field 7 (0x3a) holds the data.
  std::string inner =
      "\x0a\x01"
      "0"
      "\x2a\x14"s +
      sha + "\x3a\x01x";
  // char(inner.size()) is a complete varint length only while the inner message stays under 128
  // bytes, which holds here.
  EXPECT_EQ(Hex(body), Hex("\x08\x02\x18\x01\xda\x06"s + char(inner.size()) + inner));

  // A later slice with key and app id: fields 2, 3, 4 appear, no init fields.
  r.ukey = "K";
  // 128 needs two varint bytes (0x80 0x01) and 255 becomes 0xff 0x01, so fields 3 and 4 exercise
  // multi-byte varints.
  r.first_offset = 128;
  r.last_offset = 255;
  std::string req = EncodeSliceUploadReq(r);
  EXPECT_EQ(Hex(req), Hex("\x0a\x01"
                          "0"
                          "\x12\x01K\x18\x80\x01\x20\xff\x01\x2a\x14"s +
                          sha + "\x3a\x01x"));
  // App id 7 adds field 2 (0x10 0x07), and 300 encodes as 0xac 0x02: the low seven bits are 44,
  // sent with the continuation bit as 0xac, followed by 2.
  EXPECT_EQ(Hex(EncodeReqBody(7, 300, req)), "0802100718ac02da06" + Hex(std::string(1, char(req.size())) + req));
}

TEST(SliceWire, InitRequestCarriesListExtendTypeAndInfo) {
  // Each entry is wrapped as field 1 (0x0a 0x14) inside field 6, so six entries take 6 × 22 = 132
  // bytes, past 127.
  std::vector<std::string> list(6, std::string(20, '\x11'));
  SliceReq r;
  r.slice_sha1 = std::string(20, '\x22');
  r.data = "D";
  // cumulate points at a list owned by the test, so the vector has to outlive the encode call.
  r.cumulate = &list;
  // extend_type and extend_info follow the data as field 100 (0xa0 0x06) and field 101 (0xaa
  // 0x06).
  r.extend_type = 3;
  r.extend_info = "EI";
  std::string req = EncodeSliceUploadReq(r);
  std::string cum;
  for (auto& e : list) cum += "\x0a\x14"s + e;
  // 22 * 6 = 132: a two-byte length from six entries on.
  std::string want =
      "\x0a\x01"
      "0"
      "\x2a\x14"s +
      r.slice_sha1 + "\x32\x84\x01"s + cum +
      "\x3a\x01"
      "D" +
      "\xa0\x06\x03"
      "\xaa\x06\x02"
      "EI";
  EXPECT_EQ(Hex(req), Hex(want));
  // An empty list leaves field 6 out.
  std::vector<std::string> none;
  r.cumulate = &none;
  // A zero extend_type and an empty extend_info are omitted as well, so the result matches a slice
  // with no init fields.
  r.extend_type = 0;
  r.extend_info.clear();
  EXPECT_EQ(Hex(EncodeSliceUploadReq(r)), Hex("\x0a\x01"
                                              "0"
                                              "\x2a\x14"s +
                                              r.slice_sha1 +
                                              "\x3a\x01"
                                              "D"));
}

TEST(SliceWire, OnePassBodyMatchesNestedEncodingAndKeepsItsBuffer) {
  std::vector<std::string> list(6, std::string(20, '\x11'));
  const std::string data(1000, 'd');
  struct Case {
    int64_t appid;
    uint64_t seq;
    uint64_t first;
    bool init;
  } cases[] = {{0, 1, 0, true}, {7, 300, 1000, false}, {7, 1ull << 40, 1ull << 40, false}, {0, 2, 0, false}};
  std::string buf;
  size_t cap = 0;
  for (const auto& c : cases) {
    SliceReq r;
    r.ukey = "K";
    r.first_offset = c.first;
    // last_offset is inclusive: 1000 bytes starting at 1000 end at 1999.
    r.last_offset = c.first + data.size() - 1;
    r.slice_sha1 = std::string(20, '\x22');
    r.data = data;
    if (c.init) {
      r.cumulate = &list;
      r.extend_type = 3;
      r.extend_info = "EI";
    }
    // WriteReqBody replaces buf's contents with the same bytes the two nested encoders produce.
    WriteReqBody(&buf, c.appid, c.seq, r);
    EXPECT_EQ(Hex(buf), Hex(EncodeReqBody(c.appid, c.seq, EncodeSliceUploadReq(r)))) << c.seq;
    // The init request's buffer serves every later slice of the task.
    if (cap == 0) cap = buf.capacity();
    EXPECT_EQ(buf.capacity(), cap) << c.seq;
  }
  // A longer slice gets a buffer of its own size, not twice the old one.
  SliceReq big;
  // Four times the data cannot fit the old capacity; kReqBodyHeadroom bounds the slack allowed
  // above the exact size.
  const std::string more(4 * data.size(), 'm');
  big.data = more;
  WriteReqBody(&buf, 0, 9, big);
  EXPECT_GE(buf.capacity(), buf.size());
  EXPECT_LE(buf.capacity(), buf.size() + kReqBodyHeadroom);
}

TEST(SliceWire, DecodesReplies) {
  // These cases show the decoder is lenient. An empty body gives zeros, and a repeated field keeps
  // its last value. A field whose last occurrence has the wrong wire type ends up empty. A group
  // start (0x1b, field 3 wire type 3) stops parsing but keeps what was read. retcode keeps the low
  // 32 bits, so 1 + 2^32 gives 1. A length past the end keeps only the earlier fields.
  struct Case {
    const char* name;
    std::string body;
    int32_t retcode;
    std::string retmsg;
    bool retryable;
    int64_t retrytype;
  } cases[] = {
      {"empty", "", 0, "", false, 0},
      {"all fields", "\x20\x07\x2a\x02hi\x30\x01\x38\x02\x40\x64"s, 7, "hi", true, 2},
      {"last occurrence wins", "\x20\x00\x20\x05"s, 5, "", false, 0},
      {"wrong type last", "\x2a\x01m\x28\x01"s, 0, "", false, 0},
      {"group ends parse", "\x20\x07\x1b\x2a\x01m"s, 7, "", false, 0},
      {"ten-byte -1", "\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, -1, "", false, 0},
      {"low 32 bits", "\x20\x81\x80\x80\x80\x10"s, 1, "", false, 0},
      {"length past end",
       "\x20\x03\x2a\xff\xff\xff\xff\xff\xff\xff\xff\x7f"
       "abc"s,
       3, "", false, 0},
  };
  for (const auto& c : cases) {
    RspBody r = DecodeRspBody(c.body);
    EXPECT_EQ(r.retcode, c.retcode) << c.name;
    EXPECT_EQ(r.retmsg, c.retmsg) << c.name;
    EXPECT_EQ(r.retryable, c.retryable) << c.name;
    EXPECT_EQ(r.retrytype, c.retrytype) << c.name;
  }
  // The slice result carries fileid in field 1, file_sha1 in field 2, bitmap in field 5, ukey in
  // field 7, extend_type in field 100 and extend_info in field 101.
  std::string sur =
      "\x0a\x03"
      "fid"
      "\x12\x02\xab\xcd"
      "\x2a\x01\xf0"
      "\x3a\x01k"
      "\xa0\x06\x09"
      "\xaa\x06\x02"
      "xi"s;
  RspBody r = DecodeRspBody("\xda\x06"s + char(sur.size()) + sur);
  EXPECT_EQ(r.sur.fileid, "fid");
  // file_sha1 arrives as raw bytes and comes back as lower hex, while bitmap stays raw.
  EXPECT_EQ(r.sur.file_sha1, "abcd");
  EXPECT_EQ(r.sur.bitmap, "\xf0");
  EXPECT_EQ(r.sur.ukey, "k");
  EXPECT_EQ(r.sur.extend_type, 9);
  EXPECT_EQ(r.sur.extend_info, "xi");
  // Field 107 as a varint: no slice result.
  EXPECT_EQ(DecodeRspBody("\xd8\x06\x01"s).sur.fileid, "");
}

// Progress is read only from exactly four bytes, sent either as fixed32 (tag 0x35) or as
// length-delimited field 6 of length 4; lengths 3 and 5 leave it 0. The bytes 00 00 80 3f are the
// little-endian IEEE float 1.0.
TEST(SliceWire, ProgressOnlyFromFourBytes) {
  EXPECT_FLOAT_EQ(DecodeSliceUploadRsp("\x32\x04\x00\x00\x80\x3f"s).progress, 1.0f);
  EXPECT_FLOAT_EQ(DecodeSliceUploadRsp("\x35\x00\x00\x80\x3f"s).progress, 1.0f);
  EXPECT_FLOAT_EQ(DecodeSliceUploadRsp("\x32\x03\x00\x80\x3f"s).progress, 0.0f);
  EXPECT_FLOAT_EQ(DecodeSliceUploadRsp("\x32\x05\x00\x00\x80\x3f\x00"s).progress, 0.0f);
}

TEST(SliceWire, LooksLikeRspBody) {
  // An empty body and HTML error text are rejected; a status reply and an empty field 107 are
  // accepted.
  EXPECT_FALSE(LooksLikeRspBody(""));
  EXPECT_FALSE(LooksLikeRspBody("<html>Bad Gateway</html>"));
  EXPECT_TRUE(LooksLikeRspBody("\x20\x07\x2a\x02hi"s));
  EXPECT_TRUE(LooksLikeRspBody("\xda\x06\x00"s));
}

// There is one entry per part. Three bytes with part size 1 give three entries, and the last
// equals the single entry produced when the whole file fits in one part.
TEST(SliceWire, CumulativeSHA1) {
  fakes::TempFolder dir;
  struct Case {
    std::string content;
    int64_t part;
    std::vector<std::string> want;
  } cases[] = {
      {"abc",
       1,
       {"0123456789abcdeffedcba9876543210f0e1d2c3", "0123456789abcdeffedcba9876543210f0e1d2c3",
        "a9993e364706816aba3e25717850c26c9cd0d89d"}},
      {std::string(128, 'a'),
       64,
       {"eb6849da1f7c372e528f4e88eb4b5283bdbd4ee7", "ad5b3fdbcb526778c2839d2f151ea753995e26a0"}},
      // Part size not a multiple of 64: bytes waiting for a block are not in the entry.
      {std::string(100, 'a'),
       70,
       {"eb6849da1f7c372e528f4e88eb4b5283bdbd4ee7", "7f9000257a4918d7072655ea468540cdcbd42e0c"}},
      {"abc", 1000, {"a9993e364706816aba3e25717850c26c9cd0d89d"}},
      // A grant's absurd part size needs no buffer larger than the file.
      {"abc", int64_t{1} << 60, {"a9993e364706816aba3e25717850c26c9cd0d89d"}},
  };
  for (const auto& c : cases) {
    // dir.Write returns the path it wrote, and GetCumulateSHA1 reads that file back from disk.
    auto got = GetCumulateSHA1(dir.Write("f", c.content), c.part);
    ASSERT_TRUE(got.ok());
    std::vector<std::string> hex;
    for (auto& e : *got) hex.push_back(Hex(e));
    EXPECT_EQ(hex, c.want) << c.content.size() << "/" << c.part;
  }
  // A missing file surfaces as an error, not as an empty list.
  EXPECT_FALSE(GetCumulateSHA1(dir.Join("missing"), 64).ok());
}
