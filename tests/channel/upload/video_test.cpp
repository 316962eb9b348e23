// Video tools with the real ffmpeg/ffprobe, and the ext-info readers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "channel/proto/wire.h"
#include "channel/upload/upload.h"
#include "core/build_config.h"
#include "core/io.h"
#include "effects/effects.h"
#include "fakes/scoped_env.h"
#include "platform/process.h"
#include "support/fake_processes.h"

using namespace channel::upload;
namespace pb = channel::proto;

namespace {

// Returns true only if the process started and exited successfully; stdout is discarded. Used to
// build fixture videos with the real ffmpeg.
bool RunTool(std::vector<std::string> argv) {
  platform::ProcessOptions o;
  o.argv = std::move(argv);
  o.out = platform::StreamMode::Discard;
  auto r = platform::RunProcess(o);
  return r.ok() && r->Succeeded();
}

// Captures core::Stderr() for one scope.
class StderrCapture {
 public:
  // The effects override lasts as long as this object and sends core::Stderr() into buf_.
  StderrCapture() { fx_.err(buf_); }
  std::string str() const { return buf_.str(); }

 private:
  // buf_ is declared before fx_, so it is built first and destroyed last, and the override never
  // points at a destroyed stream.
  std::ostringstream buf_;
  effects::Override fx_;
};

class VideoTest : public ::testing::Test {
 protected:
  // Builds two videos once for the whole suite. One is a 1.5-second 64x48 test pattern; the other
  // is a stream copy of it with rotate=90 metadata. The folder lives on the heap until
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new fakes::TempFolder();
    plain_ = dir_->Join("plain.mp4");
    rotated_ = dir_->Join("rotated.mp4");
    ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1.5",
                         "-pix_fmt", "yuv420p", plain_}));
    ASSERT_TRUE(
        RunTool({"ffmpeg", "-v", "error", "-i", plain_, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated_}));
  }
  static void TearDownTestSuite() { delete dir_; }

  // These are shared by every test in the suite; set in SetUpTestSuite, with the folder freed in
  // TearDownTestSuite.
  static fakes::TempFolder* dir_;
  static std::string plain_, rotated_;
};
fakes::TempFolder* VideoTest::dir_;
std::string VideoTest::plain_, VideoTest::rotated_;

TEST_F(VideoTest, ProbeReadsSizeDurationAndRotation) {
  // The last three arguments are the fallback width, height and duration in milliseconds, used
  // when probing fails; 1.5 seconds reads as 1500.
  VideoMeta m = ProbeVideoMeta(plain_, 1, 2, 3);
  EXPECT_EQ(m.width, 64);
  EXPECT_EQ(m.height, 48);
  EXPECT_EQ(m.duration_ms, 1500);
  // Display Matrix rotation of 90 degrees: width and height swap.
  m = ProbeVideoMeta(rotated_, 1, 2, 3);
  EXPECT_EQ(m.width, 48);
  EXPECT_EQ(m.height, 64);
  // Not a video: the defaults.
  std::string text = dir_->Write("notes.txt", "hello");
  m = ProbeVideoMeta(text, 7, 8, 9000);
  EXPECT_EQ(m.width, 7);
  EXPECT_EQ(m.height, 8);
  EXPECT_EQ(m.duration_ms, 9000);
}

TEST_F(VideoTest, PathsAreNeverOptionsOrProtocols) {
  // A relative name starting with "-" and one that looks like a protocol.
  fakes::TempFolder work;
  std::filesystem::copy_file(plain_, work.Join("-i.mp4"));
  std::filesystem::create_directories(work.Join("concat:x"));
  std::filesystem::copy_file(plain_, work.Join("concat:x/v.mp4"));
  // The test changes into the work folder so the names stay relative, and restores the old
  // directory before any EXPECT runs.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  VideoMeta dash = ProbeVideoMeta("-i.mp4", 1, 2, 3);
  VideoMeta proto = ProbeVideoMeta("concat:x/v.mp4", 1, 2, 3);
  std::string cover = ExtractVideoCover("-i.mp4");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(dash.width, 64);
  EXPECT_EQ(proto.width, 64);
  EXPECT_FALSE(cover.empty());
  // ExtractVideoCover leaves a temporary file that the caller removes.
  if (!cover.empty()) std::filesystem::remove(cover);
}

TEST_F(VideoTest, CoverFrame) {
  fakes::TempFolder tmp;
  effects::Override fx;
  // Temp files go to tmp so the test can check where the cover lands and that nothing is left
  // behind.
  fx.config(&platform::Config::temp_dir, tmp.path());
  std::string cover = ExtractVideoCover(plain_);
  ASSERT_FALSE(cover.empty());
  std::filesystem::path p(cover);
  EXPECT_EQ(p.parent_path(), tmp.path());
  // rfind at position 0 tests for the "cover-" prefix.
  EXPECT_EQ(p.filename().string().rfind("cover-", 0), 0u);
  EXPECT_EQ(p.extension(), ".jpg");
  EXPECT_GT(std::filesystem::file_size(p), 0u);
  std::filesystem::remove(p);
  // A file ffmpeg cannot read leaves nothing behind.
  EXPECT_EQ(ExtractVideoCover(dir_->Write("bad.mp4", "not a video")), "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(VideoTools, WithoutFFmpeg) {
  fakes::TempFolder empty;
  effects::Override fx;
  // An empty PATH hides ffmpeg, so EnsureFFmpeg tries an automatic install, which fails on Linux,
  // and reports both steps on stderr. The other tools then return empty or default results.
  fx.config(&platform::Config::path, empty.path());
  StderrCapture err;
  EXPECT_FALSE(EnsureFFmpeg());
  EXPECT_EQ(err.str(), std::string("ffmpeg 未找到，尝试自动安装...\nffmpeg 自动安装失败: ") + build::kFFmpegPackageID +
                           " cannot be installed automatically on linux\n");
  EXPECT_EQ(ExtractVideoCover("/x.mp4"), "");
  VideoMeta m = ProbeVideoMeta("/x.mp4", 5, 6, 7);
  EXPECT_EQ(m.width, 5);
  // The hint is built from the package id and download URL in the build config.
  EXPECT_EQ(FFmpegInstallHint(), std::string("请执行 `winget install --id ") + build::kFFmpegPackageID +
                                     " -e`并重启终端，或从 " + build::kFFmpegDownloadURL + " 下载");
}

// ffprobe replies of every shape through a stand-in: a reply whose members
// are not of the expected kinds is not used at all (the three defaults).
TEST(VideoTools, ProbeUsesAReplyOnlyWhenItHasTheExpectedShape) {
  // These are the width, height and duration in ms returned when a reply is rejected; a missing
  // value falls back to its own default.
  const VideoMeta defaults{7, 8, 9000};
  // A JSON null counts as an absent member. duration is a decimal string of seconds, and a leading
  // blank or hex form drops only the duration. A rotation of 270 or -90 from tags or side data
  // swaps width and height. Leading non-video streams are skipped. Any member of the wrong kind
  // anywhere, even in a later stream, discards the whole reply.
  struct Case {
    const char* name;
    std::string reply;
    VideoMeta want;
  } cases[] = {
      {"plain", R"({"streams":[{"codec_type":"video","width":64,"height":48,"duration":"1.5"}]})", {64, 48, 1500}},
      {"nulls are absent members",
       R"({"streams":[null,{"codec_type":"video","width":64,"height":null,"duration":null,"tags":null,
           "side_data_list":null}]})",
       {64, 8, 9000}},
      {"rotate tag",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,"tags":{"rotate":"270"}}]})",
       {48, 64, 9000}},
      {"display matrix as text",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,
           "side_data_list":[{"side_data_type":"Display Matrix","rotation":"-90"}]}]})",
       {48, 64, 9000}},
      {"audio first",
       R"({"streams":[{"codec_type":"audio","duration":"3"},{"codec_type":"video","width":2,"height":4}]})",
       {2, 4, 9000}},
      {"duration with a leading blank",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,"duration":" 1.5"}]})",
       {64, 48, 9000}},
      {"duration in hexadecimal",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,"duration":"0x10"}]})",
       {64, 48, 9000}},
      {"width as text", R"({"streams":[{"codec_type":"video","width":"64","height":48,"duration":"1.5"}]})", defaults},
      {"width with a fraction", R"({"streams":[{"codec_type":"video","width":64.0,"height":48}]})", defaults},
      {"duration as a number", R"({"streams":[{"codec_type":"video","width":64,"height":48,"duration":1.5}]})",
       defaults},
      {"numeric rotate tag", R"({"streams":[{"codec_type":"video","width":64,"height":48,"tags":{"rotate":90}}]})",
       defaults},
      {"first stream not an object", R"({"streams":[1,{"codec_type":"video","width":64,"height":48}]})", defaults},
      {"mistyped later stream",
       R"({"streams":[{"codec_type":"video","width":64,"height":48},{"codec_type":"audio","duration":2}]})", defaults},
      {"codec type as a number", R"({"streams":[{"codec_type":1},{"codec_type":"video","width":64,"height":48}]})",
       defaults},
      {"tags not an object", R"({"streams":[{"codec_type":"video","width":64,"height":48,"tags":["rotate"]}]})",
       defaults},
      {"side data entry not an object",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,"side_data_list":["Display Matrix"]}]})", defaults},
      {"rotation as a truth value",
       R"({"streams":[{"codec_type":"video","width":64,"height":48,
           "side_data_list":[{"side_data_type":"Display Matrix","rotation":true}]}]})",
       defaults},
      {"streams not a list", R"({"streams":{"codec_type":"video","width":64,"height":48}})", defaults},
      {"not JSON", "width=64", defaults},
  };
  for (const auto& c : cases) {
    testsupport::FakeProcesses procs;
    // ffprobe must be found on PATH before it runs; the fake answers every run with the scripted
    // reply.
    procs.paths["ffprobe"] = "/usr/bin/ffprobe";
    procs.run_result.out = c.reply;
    effects::Override fx;
    fx.processes(procs);
    VideoMeta m = ProbeVideoMeta("/v.mp4", defaults.width, defaults.height, defaults.duration_ms);
    EXPECT_EQ(m.width, c.want.width) << c.name;
    EXPECT_EQ(m.height, c.want.height) << c.name;
    EXPECT_EQ(m.duration_ms, c.want.duration_ms) << c.name;
    // Exactly one ffprobe run per probe, however the reply is judged.
    ASSERT_EQ(procs.runs.size(), 1u) << c.name;
    EXPECT_EQ(procs.runs[0].argv[0], "ffprobe");
  }
}

TEST(VideoTools, EnsureFFmpegOnPathIsSilent) {
  StderrCapture err;
  // This needs ffmpeg on the real PATH; when it is found, no install is attempted and nothing is
  // printed.
  EXPECT_TRUE(EnsureFFmpeg());
  EXPECT_EQ(err.str(), "");
}

TEST(ExtInfo, ParseOutIP) {
  // The value is a 32-bit address with the lowest byte first: 16777343 is 0x0100007F, which gives
  // 127.0.0.1. A string is read from a leading number, with blanks before it and text after it
  // allowed. A double is truncated, and -1 wraps to all ones. Zero, text without a number and
  // values of 2^32 or more give an empty string.
  struct Case {
    core::Value v;
    std::string want;
  } cases[] = {
      {int64_t{16777343}, "127.0.0.1"},
      {"16777343", "127.0.0.1"},
      {" 16777343abc", "127.0.0.1"},
      {16777343.9, "127.0.0.1"},
      {int64_t{-1}, "255.255.255.255"},
      {int64_t{0}, ""},
      {"", ""},
      {"abc", ""},
      {"4294967296", ""},
      {core::Value(), ""},
  };
  // The streamed is_string flag tells a failing text case from its numeric twin.
  for (const auto& c : cases) EXPECT_EQ(ParseOutIP(c.v), c.want) << core::Value(c.v).is_string();
}

// Builds one image entry: class in field 2, width in 4, height in 5, MD5 bytes in 7 and URL in 8.
std::string Entry(uint64_t cls, const std::string& url, uint64_t w, uint64_t h, const std::string& md5) {
  return pb::EncodeFieldVarint(2, cls) + pb::EncodeFieldVarint(4, w) + pb::EncodeFieldVarint(5, h) +
         pb::EncodeFieldBytes(7, md5) + pb::EncodeFieldBytes(8, url);
}

TEST(ExtInfo, ImageChoosesStoreHostAndClass) {
  const std::string host = std::string("https://") + build::kImageHost + "/";
  // Class 1 first, class 2 second on the store host, one elsewhere.
  std::string ext = pb::EncodeFieldBytes(2, Entry(2, "https://elsewhere.test/a", 9, 9, "")) +
                    pb::EncodeFieldBytes(2, Entry(1, host + "one", 10, 20, "\x01")) +
                    pb::EncodeFieldBytes(2, Entry(2, host + "two", 0, 40, std::string("\xab\xcd", 2)));
  // The class-2 entry on the store host wins over the class-1 entry before it; the off-host entry
  // is ignored. The arguments after ext are the default width, height, MD5, size and task id.
  ImageExtInfo img = ParseImageExtInfo3(ext, 5, 6, "dmd5", 123, "uuid");
  EXPECT_EQ(img.url, host + "two");
  EXPECT_EQ(img.width, 5);  // 0 in the entry: the default
  EXPECT_EQ(img.height, 40);
  // The MD5 bytes come back as lower hex: 0xab 0xcd becomes "abcd".
  EXPECT_EQ(img.md5, "abcd");
  EXPECT_EQ(img.size, 123);
  EXPECT_EQ(img.task_id, "uuid");

  // Nothing on the store host, or nothing at all: the defaults; the task id
  // falls back to the MD5.
  for (const std::string& e :
       {pb::EncodeFieldBytes(2, Entry(2, "https://elsewhere.test/a", 9, 9, "")), std::string()}) {
    img = ParseImageExtInfo3(e, 5, 6, "dmd5", 1, "");
    EXPECT_EQ(img.url, "");
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.md5, "dmd5");
    EXPECT_EQ(img.task_id, "dmd5");
  }
}

TEST(ExtInfo, Video) {
  // video_id comes from field 1 and url from field 4; duration is the third numeric argument. An
  // empty ext falls back to the given task id, but an ext without field 1 leaves video_id empty.
  VideoExtInfo v = ParseVideoExtInfo3(pb::EncodeFieldBytes(1, "vid") + pb::EncodeFieldBytes(4, "https://v/u"), 1, 2, 3,
                                      "uuid", "md5");
  EXPECT_EQ(v.video_id, "vid");
  EXPECT_EQ(v.url, "https://v/u");
  EXPECT_EQ(v.duration, 3);
  EXPECT_EQ(ParseVideoExtInfo3("", 1, 2, 3, "uuid", "md5").video_id, "uuid");
  EXPECT_EQ(ParseVideoExtInfo3(pb::EncodeFieldBytes(4, "u"), 1, 2, 3, "uuid", "md5").video_id, "");
}

TEST(ExtInfo, FileUUIDFromMsgInfo) {
  // The first entry's index is empty, so the second entry's index "u1" is taken and its fileUuid
  // is ignored. A msgInfoBody that is not a list gives "".
  core::Object info{{"msgInfoBody", core::List{core::Object{{"index", ""}, {"info", 5}},
                                               core::Object{{"fileUuid", "u2"}, {"index", "u1"}}}}};
  EXPECT_EQ(ExtractFileUUIDFromMsgInfo(info), "u1");
  EXPECT_EQ(ExtractFileUUIDFromMsgInfo(core::Object{{"msgInfoBody", "x"}}), "");
  // Nested objects are not searched.
  EXPECT_EQ(ExtractFileUUIDFromMsgInfo(
                core::Object{{"msgInfoBody", core::List{core::Object{{"index", core::Object{{"info", "n"}}}}}}}),
            "");
}

}  // namespace
