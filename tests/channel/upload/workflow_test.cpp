// The upload workflow against the MCP stand-in and the slice stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "channel/proto/wire.h"
#include "channel/upload/upload.h"
#include "core/base64.h"
#include "core/build_config.h"
#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "effects/effects.h"
#include "fakes/mcp_server.h"
#include "fakes/scoped_env.h"
#include "fakes/slice_server.h"
#include "keychain/memory_store.h"
#include "mcp/client.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "token/token.h"

using namespace channel::upload;
using fakes::McpReply;
namespace pb = channel::proto;

namespace {

// Follows object keys one by one and formats the value at the end. It returns <absent> once a key
// is missing, so a failed assertion shows the gap instead of dereferencing null.
std::string Str(const core::Value& v, std::initializer_list<const char*> path) {
  const core::Value* cur = &v;
  for (const char* k : path) {
    if (!cur) return "<absent>";
    cur = cur->find(k);
  }
  return cur ? core::FormatV(*cur) : "<absent>";
}

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.home(home_.path()).config(&platform::Config::mcp_url, mcp_.URL());
    for (auto field : {&platform::Config::mcp_env, &platform::Config::dotenv, &platform::Config::http_proxy,
                       &platform::Config::https_proxy})
      fx_.config(field, "");
    fx_.key_store(std::make_shared<keychain::MemoryKeyStore>()).err(err_);
    // Set is expected to report no error after storing the token.
    ASSERT_FALSE(keychain::Set("tok-1"));
  }

  // A grant answering with the slice stand-in's address (lowest byte first).
  std::string Grant(const std::string& ukey, int port, const std::string& extra = "") {
    return R"({"uploadRsp":{"ukey":")" + ukey +
           R"(","msgInfo":{"msgInfoBody":[{"index":"","indexNode":1400},{"info":"msg-uuid"}]},)"
           R"("ipv4":[{"outIp":0,"outPort":9},"junk",{"outIp":"16777343","outPort":)" +
           std::to_string(port) + R"(}],"extinfo":[{"extType":3,"extInfo":")" + core::Base64Encode("grant-ext") +
           R"("}],"uploadCtrl":{"partDataSize":512})" + extra + "}}";
  }

  // mcp_ is declared before fx_, so the override that points at its URL is dropped before the
  // server stops.
  fakes::TempFolder home_;
  fakes::McpServer mcp_;
  std::ostringstream err_;
  effects::Override fx_;
};

TEST_F(WorkflowTest, SliceUploadGrantSyncAndResult) {
  std::string data(200, 'q');
  std::string path = home_.Write("pics/img.png", data);
  fakes::SliceServer srv(64, 4);
  mcp_.OnStructured("apply_media_upload", Grant("uk", srv.Port()));
  mcp_.OnStructured("apply_media_upload_status_sync", "{}");

  // The width 640 shows up as fileInfo.width in the grant request.
  auto r = RunSingleUpload(path, "g1", "c1", kBizPicture, 640, 0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string md5 = platform::HexLower(platform::MD5(data));
  const std::string sha1 = platform::HexLower(platform::SHA1(data));
  EXPECT_EQ(r->file_uuid, "file-id-1");
  EXPECT_EQ(r->file_md5, md5);
  EXPECT_EQ(r->file_sha1, sha1);
  EXPECT_EQ(r->file_size, 200);
  EXPECT_EQ(r->ext_info3, core::Base64Encode("stored-ext"));
  EXPECT_EQ(srv.Assembled(), data);
  auto reqs = srv.Requests();
  // 200 bytes in 64-byte parts make four slices: 64, 64, 64 and 8.
  ASSERT_GE(reqs.size(), 4u);  // part size = 512 / 8
  // The first slice is the init slice, carrying the indexNode app id, the grant's ukey and the
  // decoded extInfo.
  EXPECT_TRUE(reqs[0].init);
  EXPECT_EQ(reqs[0].data.size(), 64u);
  EXPECT_EQ(reqs[0].appid, 1400u);
  EXPECT_EQ(reqs[0].ukey, "uk");
  EXPECT_EQ(reqs[0].extend_type, 3u);
  EXPECT_EQ(reqs[0].extend_info, "grant-ext");

  auto grant = mcp_.Calls("apply_media_upload");
  ASSERT_EQ(grant.size(), 1u);
  // The grant request is compared as exact JSON: size is a decimal string, MD5 and SHA-1 are lower
  // hex, and fileName is the base name only.
  EXPECT_EQ(core::MarshalJSON(grant[0].arguments),
            R"({"reqHead":{"commonHead":{"cmd":"CMD_UPLOAD","requestId":"0"},)"
            R"("scene":{"appType":"APP_TYPE_CHANNEL_FEEDS","businessType":"BUSINESS_TYPE_PICTURE",)"
            R"("sceneType":"SCENE_TYPE_APP_CUSTOM"}},"uploadReq":{"bizTransInfo":"","uploadInfo":[{"fileInfo":)"
            R"({"fileName":"img.png","isOriginal":true,"md5":")" +
                md5 + R"(","sha1":")" + sha1 + R"(","size":"200","width":640}}]}})");
  auto sync = mcp_.Calls("apply_media_upload_status_sync");
  ASSERT_EQ(sync.size(), 1u);
  // The sync reports the server's file id, the Base64 of the slice reply's extend info and
  // UPLOAD_SUCCESS.
  EXPECT_EQ(core::MarshalJSON(*sync[0].arguments.find("uploadReq")),
            R"({"indexNode":{"fileInfo":{"fileName":"img.png","md5":")" + md5 + R"(","sha1":")" + sha1 +
                R"(","size":"200"},"fileUuid":"file-id-1"},"uploadChannelInfo":{"extendInfo":")" +
                core::Base64Encode("stored-ext") +
                R"(","extendType":3},"uploadStatus":{"fileStatus":"UPLOAD_SUCCESS"}})");
  EXPECT_EQ(Str(sync[0].arguments, {"reqHead", "commonHead", "cmd"}), "CMD_UPLOAD_STATUS_SYNC");
  // A clean run writes nothing to stderr.
  EXPECT_EQ(err_.str(), "");
}

TEST_F(WorkflowTest, InstantUploadAndSyncWarning) {
  std::string path = home_.Write("c.png", "img");
  // An empty ukey skips slicing; UploadCommentImage then returns an empty picUrl and zero size.
  mcp_.Queue("apply_media_upload",
             McpReply::Structured(R"({"uploadRsp":{"ukey":"","msgInfo":{"msgInfoBody":[{"fileUuid":"known"}]}}})"));
  auto r = UploadCommentImage(path, "g", "c");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(core::MarshalJSON(*r), R"({"height":0,"picUrl":"","width":0})");
  auto up = RunSingleUpload(path, "g", "c", kBizPicture, 0, 0);  // lasting answer: none scripted
  EXPECT_FALSE(up.ok());
  // Neither the instant upload nor the failed grant reached the status sync.
  EXPECT_EQ(mcp_.CallCount("apply_media_upload_status_sync"), 0u);

  // A failed status report is a warning only; without a file id from the
  // server the UUID of msgInfo is used.
  fakes::SliceServer srv(64, 1);
  // The slice reply has no file id, which forces the fallback to msgInfo's UUID.
  srv.SetScript([](const fakes::SliceRequest&) {
    fakes::SliceReply a;
    a.fileid = "";
    return a;
  });
  mcp_.OnStructured("apply_media_upload", Grant("uk", srv.Port()));
  // The sync error must show up inside the warning, and the upload still succeeds.
  mcp_.OnError("apply_media_upload_status_sync", -32000, "sync down");
  up = RunSingleUpload(path, "g", "c", kBizPicture, 0, 0);
  ASSERT_TRUE(up.ok()) << up.error().message();
  EXPECT_EQ(up->file_uuid, "msg-uuid");
  EXPECT_NE(err_.str().find("[upload] status sync warning: "), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("sync down"), std::string::npos);
}

TEST_F(WorkflowTest, Failures) {
  std::string path = home_.Write("f.png", "abc");
  fakes::SliceServer srv(64, 1);
  // Every slice answers retcode 8 "denied", so the one case with a usable grant fails at the init
  // slice.
  srv.SetScript([](const fakes::SliceRequest&) {
    fakes::SliceReply a;
    a.retcode = 8, a.retmsg = "denied";
    return a;
  });
  struct Case {
    const char* name;
    std::string grant;  // "" = a tool error
    std::string want;
  } cases[] = {
      {"no uploadRsp", R"({"other":1})", "apply_media_upload 返回无 uploadRsp"},
      {"no address", R"({"uploadRsp":{"ukey":"k","ipv4":[{"outIp":0},{"outIp":"x"}]}})",
       "apply_media_upload 未返回有效上传地址"},
      {"tool error", "", "apply_media_upload 失败: "},
      {"slice failure", Grant("uk", srv.Port()), "文件分片上传失败: init slice failed: denied"},
  };
  for (const auto& c : cases) {
    // Reset drops the previous case's replies and calls, so each grant stands alone.
    mcp_.Reset();
    if (c.grant.empty()) {
      mcp_.OnError("apply_media_upload", -32000, "grant refused");
    } else {
      mcp_.OnStructured("apply_media_upload", c.grant);
    }
    auto r = RunSingleUpload(path, "g", "c", kBizPicture, 0, 0);
    ASSERT_FALSE(r.ok()) << c.name;
    // Only the prefix is compared, because the tool error and the slice failure append detail.
    EXPECT_EQ(r.error().message().rfind(c.want, 0), 0u) << c.name << ": " << r.error().message();
  }
}

TEST_F(WorkflowTest, PathChecks) {
  home_.Write("top.png", "x");
  home_.Write("sub/in.png", "y");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(home_.Join("sub").c_str()), 0);
  // The test runs from home/sub, so ../top.png points above the working folder.
  auto climb = RunSingleUpload("../top.png", "g", "c", kBizPicture, 0, 0);
  auto climb_bs = RunSingleUpload("..\\top.png", "g", "c", kBizPicture, 0, 0);
  // This grant is scripted so that a failure of the next call comes from the path check, not from
  // a missing reply.
  mcp_.OnStructured("apply_media_upload", R"({"uploadRsp":{"ukey":"","msgInfo":{}}})");
  auto inside = RunSingleUpload("../sub/../sub/in.png", "g", "c", kBizPicture, 0, 0);
  ASSERT_EQ(chdir(old), 0);
  auto missing = UploadCommentImage(home_.Join("nope.png"), "g", "c");

  ASSERT_FALSE(climb.ok());
  EXPECT_EQ(climb.error().message(), "非法文件路径：路径不允许包含 .. 跨目录跳转：../top.png");
  // A backslash separates too; on this system that name does not exist.
  ASSERT_FALSE(climb_bs.ok());
  ASSERT_FALSE(inside.ok());  // "../sub/..." climbs above the folder as well
  ASSERT_FALSE(missing.ok());
  // A missing absolute file is reported with its full path.
  EXPECT_EQ(missing.error().message(), "文件不存在: " + home_.Join("nope.png"));

  home_.Write("a/b.png", "z");
  ASSERT_EQ(chdir(home_.path().c_str()), 0);
  // From home, a/../a/b.png stays inside the folder and uploads; only the base name reaches the
  // grant.
  auto ok = RunSingleUpload("a/../a/b.png", "g", "c", kBizPicture, 0, 0);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_NE(core::MarshalJSON(mcp_.LastCall().arguments).find(R"("fileName":"b.png")"), std::string::npos);
}

TEST_F(WorkflowTest, UnreadableFileNamesTheLowerCaseSystemText) {
  home_.Write("folder/x.png", "x");
  // A directory fails during hashing, and the message carries the lower-case system text.
  auto r = RunSingleUpload(home_.Join("folder"), "g", "c", kBizPicture, 0, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "计算文件哈希失败: read " + home_.Join("folder") + ": is a directory");
}

// Source of 0x11 bytes only.
class ElevensRandom : public platform::Random {
 public:
  // Every requested byte is 0x11, so the random part of the task id is fixed.
  std::string Bytes(size_t n) override { return std::string(n, '\x11'); }
};

TEST_F(WorkflowTest, VideoWithExtractedCover) {
  ElevensRandom random;
  effects::Override fx;
  fx.random(random);
  fakes::TempFolder tmp;
  // Cover frames go to tmp so the test can check that the extracted one is deleted.
  fx_.config(&platform::Config::temp_dir, tmp.path());
  std::string video = home_.Join("v.mp4");
  {
    platform::ProcessOptions o;
    o.argv = {"ffmpeg", "-v", "error",    "-f",      "lavfi", "-i", "testsrc=size=64x48:rate=10",
              "-t",     "1",  "-pix_fmt", "yuv420p", video};
    auto r = platform::RunProcess(o);
    ASSERT_TRUE(r.ok() && r->Succeeded());
  }
  const std::string img_url = std::string("https://") + build::kImageHost + "/cover.jpg";
  fakes::SliceServer srv(1 << 16, 4096);
  // Video slices answer with the video id in field 1 and the play URL in field 4. Cover slices
  // answer with one class-2 entry on the store host, with width 64 and no height.
  srv.SetScript([&](const fakes::SliceRequest& r) {
    fakes::SliceReply a;
    if (r.ukey == "uk-video") {
      a.extend_info = pb::EncodeFieldBytes(1, "vid-1") + pb::EncodeFieldBytes(4, "https://v/play");
    } else {
      a.extend_info = pb::EncodeFieldBytes(
          2, pb::EncodeFieldVarint(2, 2) + pb::EncodeFieldVarint(4, 64) + pb::EncodeFieldBytes(8, img_url));
    }
    return a;
  });
  std::string grant = Grant("uk-video", srv.Port());
  // The part size, not the port (which may hold the same digits).
  grant.replace(grant.find("\"partDataSize\":512"), 18, "\"partDataSize\":524288");
  std::string cover_grant = Grant("uk-cover", srv.Port());
  cover_grant.replace(cover_grant.find("\"partDataSize\":512"), 18, "\"partDataSize\":524288");
  // Queued replies are used in order: the video grant first, then the cover grant.
  mcp_.Queue("apply_media_upload", McpReply::Structured(grant));
  mcp_.Queue("apply_media_upload", McpReply::Structured(cover_grant));
  mcp_.OnStructured("apply_media_upload_status_sync", "{}");

  // The probed 64x48 and 1000 ms replace the numbers passed in; the empty cover path leads to an
  // extracted frame.
  auto v = RunSingleVideoUpload(video, "g", "c", 1, 2, 9, "");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->video_id, "vid-1");
  EXPECT_EQ(v->url, "https://v/play");
  EXPECT_EQ(v->width, 64);
  EXPECT_EQ(v->height, 48);
  EXPECT_EQ(v->duration, 1000);
  EXPECT_EQ(v->cover_url, img_url);
  // The task id is 17 digits, an underscore and five digits.
  EXPECT_TRUE(std::regex_match(v->task_id, std::regex(R"(\d{17}_\d{5})"))) << v->task_id;
  // The random part comes from the random effect: 10000 + 0x1111111111111111 % 90000.
  EXPECT_TRUE(v->task_id.ends_with("_53441")) << v->task_id;
  auto grants = mcp_.Calls("apply_media_upload");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(Str(grants[0].arguments, {"reqHead", "scene", "businessType"}), "BUSINESS_TYPE_VIDEO");
  EXPECT_EQ(Str(grants[1].arguments, {"reqHead", "scene", "businessType"}), "BUSINESS_TYPE_PICTURE");
  // The extracted cover is gone.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // A given cover stays; no video id fails the upload.
  std::string given = home_.Write("given.jpg", "jpeg");
  srv.SetScript([](const fakes::SliceRequest&) {
    fakes::SliceReply a;
    a.extend_info = pb::EncodeFieldBytes(4, "https://v/play");
    return a;
  });
  mcp_.OnStructured("apply_media_upload", grant);
  // The given cover is used instead of an extracted one, and the error names the video path.
  auto bad = RunSingleVideoUpload(video, "g", "c", 0, 0, 0, given);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "video upload returned no video_id for " + video);
  EXPECT_TRUE(std::filesystem::exists(given));
}

}  // namespace
