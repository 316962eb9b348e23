// The slice-upload engine against the loopback slice-upload stand-in.
#include "channel/upload/slice_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "channel/upload/slice_wire.h"
#include "core/base64.h"
#include "core/os_error.h"
#include "effects/effects.h"
#include "fakes/scoped_env.h"
#include "fakes/slice_server.h"
#include "platform/digest.h"

using namespace channel::upload;
using fakes::SliceReply;
using fakes::SliceRequest;

namespace {

// A closed port: connections are refused at once.
constexpr int kClosedPort = 1;

// Each test gets a temporary folder and an effects override. SetUp clears both proxy settings so
// requests go straight to the local slice servers.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { fx_.config(&platform::Config::http_proxy, "").config(&platform::Config::no_proxy, ""); }

  // A file of `slices` parts of `part` bytes (the last one `last` bytes).
  std::string MakeFile(int64_t part, int slices, int64_t last = 0) {
    std::string data;
    for (int i = 0; i < slices; ++i) {
      int64_t n = (i == slices - 1 && last > 0) ? last : part;
      for (int64_t j = 0; j < n; ++j) data += static_cast<char>('a' + (i * 7 + j) % 26);
    }
    content_ = data;
    return dir_.Write("file.bin", data);
  }

  // The extend info is passed base64-encoded; the init request is expected to carry it decoded.
  // Four tasks are the default.
  SliceParams Params(const std::string& path, int64_t part, std::vector<Addr> addrs, int workers = 4) {
    SliceParams p;
    p.file_path = path;
    p.ukey = "secret-ukey";
    p.appid = 1400;
    p.extend_type = 3;
    p.extend_info = core::Base64Encode("grant-ext");
    p.part_size = part;
    p.upload_addrs = std::move(addrs);
    p.max_workers = workers;
    return p;
  }

  effects::Override fx_;
  fakes::TempFolder dir_;
  std::string content_;
};

// Keeps, in request order, the slice indexes of either the init requests or the plain ones.
std::vector<int64_t> Indexes(const std::vector<SliceRequest>& reqs, bool init) {
  std::vector<int64_t> out;
  for (const auto& r : reqs)
    if (r.init == init) out.push_back(r.index);
  return out;
}

// The file is 8 full slices of 64 bytes plus a 10-byte last slice, 522 bytes in all. Plain slices
// are answered after 20 ms so that four tasks overlap.
TEST_F(EngineTest, WholeUploadWithOneAndFourTasks) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    const int64_t part = 64;
    std::string path = MakeFile(part, 9, 10);
    fakes::SliceServer srv(part, 9);
    // The init answer reports only slice 0; every other slice is sent in one round.
    srv.SetScript([](const SliceRequest& r) {
      SliceReply a;
      a.delay_ms = r.init ? 0 : 20;
      return a;
    });
    std::atomic<uint64_t> progress{0};
    SliceParams p = Params(path, part, {{"127.0.0.1", srv.Port()}}, workers);
    p.on_progress = [&](uint64_t n) { progress += n; };
    SliceUploadResult res = HttpSliceUpload(p);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.file_id, "file-id-1");
    EXPECT_EQ(res.extend_info, core::Base64Encode("stored-ext"));
    EXPECT_EQ(srv.Assembled(), content_);
    // With several tasks an answer may carry a bitmap older than another
    // task's, so a slice can be sent twice; the file still arrives whole.
    EXPECT_GE(progress.load(), content_.size());

    auto reqs = srv.Requests();
    ASSERT_GE(reqs.size(), 9u);
    if (workers == 1) {
      EXPECT_EQ(reqs.size(), 9u);
      EXPECT_EQ(progress.load(), content_.size());
    }
    const SliceRequest& init = reqs[0];
    EXPECT_TRUE(init.init);
    EXPECT_EQ(init.type, 2u);
    EXPECT_EQ(init.appid, 1400u);
    EXPECT_EQ(init.ukey, "secret-ukey");
    EXPECT_EQ(init.file_tag, "0");
    EXPECT_FALSE(init.has_first);
    // The init request carries slice 0 (bytes 0 to 63) and one cumulative SHA-1 per slice, the
    // last covering the whole file.
    EXPECT_EQ(init.last, 63u);
    EXPECT_EQ(init.extend_type, 3u);
    EXPECT_EQ(init.extend_info, "grant-ext");
    ASSERT_EQ(init.cumulate.size(), 9u);
    EXPECT_EQ(init.cumulate.back(), platform::SHA1(content_));
    EXPECT_EQ(init.content_type, "application/protobuf");
    EXPECT_FALSE(init.has_expect);
    std::set<uint64_t> seqs;
    // Every request's sha1 matches its data. Plain slices carry no cumulative sums or extend data,
    // and their last is the index of the final byte sent.
    for (const auto& r : reqs) {
      seqs.insert(r.seq);
      EXPECT_EQ(r.sha1, platform::SHA1(r.data));
      if (r.init) continue;
      EXPECT_TRUE(r.cumulate.empty());
      EXPECT_FALSE(r.has_extend_info);
      EXPECT_EQ(r.extend_type, 0u);
      EXPECT_EQ(r.last, r.first + r.data.size() - 1);
    }
    // Unique sequence numbers from 1 on.
    EXPECT_EQ(seqs.size(), reqs.size());
    EXPECT_EQ(*seqs.begin(), 1u);
    EXPECT_EQ(*seqs.rbegin(), reqs.size());
    // The number of requests in flight at once never exceeds the task count, and with four tasks
    // it reaches at least two.
    EXPECT_LE(srv.MaxInFlight(), workers);
    EXPECT_GE(srv.MaxInFlight(), workers == 1 ? 1 : 2);
  }
}

TEST_F(EngineTest, HolesAreSentAgainAndSliceZeroOnlyWhenLast) {
  const int64_t part = 64;
  std::string path = MakeFile(part, 6);
  fakes::SliceServer srv(part, 6);
  // Init is not kept (slice 0 stays a hole); slices 3 and 5 are dropped the first time.
  srv.SetScript([](const SliceRequest& r) {
    SliceReply a;
    if (r.init) a.store = false;
    if (!r.init && (r.index == 3 || r.index == 5) && r.attempt == 1) a.store = false;
    return a;
  });
  // One task: answers arrive in sending order, so the rounds are fixed.
  SliceUploadResult res = HttpSliceUpload(Params(path, part, {{"127.0.0.1", srv.Port()}}, 1));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(srv.Assembled(), content_);
  auto reqs = srv.Requests();
  EXPECT_EQ(Indexes(reqs, true), std::vector<int64_t>{0});
  std::vector<int64_t> plain = Indexes(reqs, false);
  // Round 1: 1..5; round 2: 3, 5; round 3: slice 0 alone, as a plain slice.
  ASSERT_EQ(plain.size(), 8u);
  // Order within a round may vary, so rounds are compared as multisets: five first sends, then two
  // resends, then slice 0 last.
  EXPECT_EQ(std::multiset<int64_t>(plain.begin(), plain.begin() + 5), (std::multiset<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::multiset<int64_t>(plain.begin() + 5, plain.begin() + 7), (std::multiset<int64_t>{3, 5}));
  EXPECT_EQ(plain[7], 0);
}

// Traced with 3 slices of 32 bytes, slice 0 riding in the init request. Retrytype 1 sends slice 2
// three times in its round and once more in the next: 1 + 1 + 3 + 1 = 6. Retrytype 2 on slice 1
// restarts from init; after three inits, with slice 2 sent once, 3 + 2 + 2 = 7 requests are made
// and a fourth init is refused. Ten hole rounds of slices 1 and 2 without a bitmap give 1 + 10*2 =
// 21 before giving up.
TEST_F(EngineTest, RetryRulesAndFailures) {
  const int64_t part = 32;
  struct Case {
    const char* name;
    std::function<SliceReply(const SliceRequest&)> script;
    bool ok;
    std::string error;
    size_t requests;
  } cases[] = {
      {"empty init bitmap ends at once",
       [](const SliceRequest&) {
         SliceReply a;
         a.with_bitmap = false;
         return a;
       },
       true, "", 1},
      {"retrytype 1 is sent three times, then the next round",
       [](const SliceRequest& r) {
         SliceReply a;
         if (!r.init && r.index == 2 && r.attempt <= 3) a.retcode = 7, a.retrytype = 1, a.store = false;
         return a;
       },
       true, "", 1 + 1 + 3 + 1},
      {"retrytype 0 fails after the round",
       [](const SliceRequest& r) {
         SliceReply a;
         if (!r.init && r.index == 1) a.retcode = 7, a.retmsg = "bad slice", a.store = false;
         return a;
       },
       false, "slice 1 failed: retcode=7 bad slice", 3},
      {"init retrytype 2 three times",
       [](const SliceRequest&) {
         SliceReply a;
         a.retcode = 9, a.retrytype = 2, a.retmsg = "again", a.store = false;
         return a;
       },
       false, "init slice failed: again", 3},
      {"init not retryable",
       [](const SliceRequest&) {
         SliceReply a;
         a.retcode = 4, a.retmsg = "no", a.store = false;
         return a;
       },
       false, "init slice failed: no", 1},
      {"restart from a round, fourth init refused",
       [](const SliceRequest& r) {
         SliceReply a;
         if (!r.init && r.index == 1) a.retcode = 5, a.retrytype = 2, a.store = false;
         return a;
       },
       false, "exceeded max reinit attempts", 3 + 2 + 2},
      {"failure wins over restart",
       [](const SliceRequest& r) {
         SliceReply a;
         if (!r.init && r.index == 1) a.retcode = 5, a.retrytype = 2, a.store = false;
         if (!r.init && r.index == 2) a.retcode = 6, a.retmsg = "x", a.store = false;
         return a;
       },
       false, "slice 2 failed: retcode=6 x", 3},
      {"rounds without bitmap",
       [](const SliceRequest& r) {
         SliceReply a;
         if (!r.init) a.with_bitmap = false, a.store = false;
         return a;
       },
       false, "exceeded max hole rounds", 1 + 10 * 2},
      {"gateway status with empty body is no success",
       [](const SliceRequest&) {
         SliceReply a;
         // An empty 502 counts as a transport failure, so the init is tried three times and the
         // upload fails.
         a.status = 502, a.empty_body = true, a.store = false;
         return a;
       },
       false, "", 3},
      {"failing status with a real answer is read",
       [](const SliceRequest& r) {
         SliceReply a;
         // A 500 whose body is a real answer is read as that answer, so the upload succeeds with
         // the usual three requests.
         if (r.init) a.status = 500;
         return a;
       },
       true, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeFile(part, 3);
    fakes::SliceServer srv(part, 3);
    srv.SetScript(c.script);
    // One task, so that the number of requests is fixed.
    SliceUploadResult res = HttpSliceUpload(Params(path, part, {{"127.0.0.1", srv.Port()}}, 1));
    EXPECT_EQ(res.ok, c.ok) << res.error;
    if (!c.error.empty()) {
      EXPECT_EQ(res.error, c.error);
    }
    // A failed upload returns neither a file id nor extend info.
    if (!c.ok) {
      EXPECT_TRUE(res.file_id.empty() && res.extend_info.empty());
    }
    EXPECT_EQ(srv.Requests().size(), c.requests);
  }
}

// The 504 error carries the address that gave it, after the init prefix.
TEST_F(EngineTest, GatewayErrorNamesTheAddress) {
  std::string path = MakeFile(16, 1);
  fakes::SliceServer srv(16, 1);
  srv.SetScript([](const SliceRequest&) {
    SliceReply a;
    a.status = 504, a.empty_body = true;
    return a;
  });
  SliceUploadResult res = HttpSliceUpload(Params(path, 16, {{"127.0.0.1", srv.Port()}}));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.error, "init slice failed: [127.0.0.1:" + std::to_string(srv.Port()) + "] unexpected HTTP status 504");
}

TEST_F(EngineTest, AddressRotation) {
  const int64_t part = 16;
  std::string path = MakeFile(part, 4);
  fakes::SliceServer srv(part, 4);
  // Unreachable first address: three failed init attempts, which name it.
  SliceUploadResult res = HttpSliceUpload(Params(path, part, {{"127.0.0.1", kClosedPort}, {"127.0.0.1", srv.Port()}}));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.error.rfind("init slice failed: [127.0.0.1:1] ", 0), 0u) << res.error;
  // The init stays on the first address through all three attempts, so the second server gets no
  // request.
  EXPECT_TRUE(srv.Requests().empty());

  // Three consecutive transport failures (a gateway's empty 502 counts as
  // one) move later requests to the next address; an answered request in
  // between resets the count. One task, so the order is fixed.
  const int64_t n = 8;
  path = MakeFile(part, n);
  fakes::SliceServer a(part, n), b(part, n);
  // Server a answers only the init and slice 3. Traced: slices 1 and 2 fail (count 2), slice 3 is
  // answered (count 0), and slices 4, 5 and 6 fail (count 3), so slice 7 goes to b. No failed
  // slice is resent to a, and the error reported is slice 6's, with retcode -1.
  a.SetScript([](const SliceRequest& r) {
    SliceReply x;
    if (!r.init && r.index != 3) x.status = 502, x.empty_body = true, x.store = false;
    return x;
  });
  res = HttpSliceUpload(Params(path, part, {{"127.0.0.1", a.Port()}, {"127.0.0.1", b.Port()}}, 1));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.error,
            "slice 6 failed: retcode=-1 [127.0.0.1:" + std::to_string(a.Port()) + "] unexpected HTTP status 502");
  EXPECT_EQ(Indexes(a.Requests(), false), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Indexes(b.Requests(), false), (std::vector<int64_t>{7}));
}

// The bitmap is read most significant bit first, a set bit meaning a received slice. 0xa0 is
// 10100000, so slices 0 and 2 are in and 1, 3 and 4 are holes. An empty bitmap reports no holes.
TEST(SliceBitmap, Holes) {
  EXPECT_EQ(ParseBitmap("", 5), std::vector<int64_t>{});
  EXPECT_EQ(ParseBitmap("\xa0", 5), (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(ParseBitmap(std::string(1, '\0'), 3), (std::vector<int64_t>{0, 1, 2}));
  // Slices past the bitmap count as received.
  EXPECT_EQ(ParseBitmap(std::string("\xff\x00", 2), 20), (std::vector<int64_t>{8, 9, 10, 11, 12, 13, 14, 15}));
}

}  // namespace

// File failures read like every other operating-system failure of the
// program: "op path: lower-case text".
TEST_F(EngineTest, FileFailuresUseTheLowerCaseSystemTexts) {
  // HttpSliceUpload prefixes the stat failure with "stat file: ". GetCumulateSHA1 reports a
  // missing file at open in a form IsNotExist recognizes, and a folder fails only at the read.
  const std::string missing = dir_.Join("missing.bin");
  SliceUploadResult res = HttpSliceUpload(Params(missing, 16, {{"127.0.0.1", kClosedPort}}));
  EXPECT_EQ(res.error, "stat file: stat " + missing + ": no such file or directory");
  auto sums = GetCumulateSHA1(missing, 16);
  ASSERT_FALSE(sums.ok());
  EXPECT_EQ(sums.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(core::IsNotExist(sums.error()));
  sums = GetCumulateSHA1(dir_.path(), 16);
  ASSERT_FALSE(sums.ok());
  EXPECT_EQ(sums.error().message(), "read " + dir_.path() + ": is a directory");
}
