#include <gtest/gtest.h>

#include <string>

#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "core/base64.h"
#include "platform/fs.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "data";

std::string B64(const std::string& s) { return core::Base64Encode(s); }

TEST(CleanPath, Lexical) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},  {"a/img/../x", "a/x"}, {"a//b/./c/", "a/b/c"}, {"../../x", "../../x"}, {"/../x", "/x"}, {"a/..", "."},
      {"/", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(platform::CleanPath(in), want) << in;
}

TEST(CreateThemePrivateGuild, GeneratedNamesAndRequests) {
  testsupport::TempHome home;
  const std::string img = home.path() + "/a.png";
  ASSERT_FALSE(platform::WriteFile(img, kPNG));
  struct Case {
    core::Params params;
    std::string name, profile;
    int64_t type;
  } cases[] = {
      {{{"theme", "abc"}}, "abc同好会", "专注于abc的公开Brivant频道，适合同好聊天、沉淀经验与发起活动。", 1},
      {{{"theme", "猫"}, {"community_type", ""}, {"visibility", "私密"}},
       "猫星球",
       "以猫为核心的私密Brivant频道，欢迎一起交流见解、分享内容和认识新朋友。",
       2},
      {{{"theme", "abcdefghijklmnopqrst"}, {"guild_profile", "p"}, {"community_type", "Private"}},
       "abcdefghijklmno",
       "p",
       2},
      {{{"theme", "ignored"}, {"guild_name", "名字"}, {"guild_profile", "简介"}}, "名字", "简介", 1},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("upload_guild_avatar_pre", R"({"seq":"77"})");
    mcp->OnStructured("create_guild", R"({"guildId":"555"})");
    mcp->OnStructured("get_share_url", R"({"url":"https://s/555"})");
    core::Params p = c.params;
    p["image_path"] = home.path() + "/x/../a.png";
    auto r = CreateThemePrivateGuild(p);
    ASSERT_FALSE(r.err) << ErrText(r);
    ASSERT_EQ(mcp->calls.size(), 3u);
    EXPECT_EQ(Dump(mcp->calls[0].args), R"({"img":")" + B64(kPNG) + "\"}");
    EXPECT_EQ(Dump(mcp->calls[1].args), R"({"avatar_seq":"77","guild_name":")" + B64(c.name) +
                                            R"(","guild_profile":")" + B64(c.profile) +
                                            R"(","source":{"create_src":"kiv-mcp"},"uint32_guild_community_type":)" +
                                            std::to_string(c.type) + "}");
    EXPECT_EQ(Dump(*r.data.find("resolvedGuildName")), "\"" + c.name + "\"");
    EXPECT_EQ(Dump(*r.data.find("share")), R"({"retCode":0,"url":"https://s/555"})");
    EXPECT_EQ(r.hint->summary, "Brivant频道创建成功 (guild_id: 555)");
  }
}

TEST(CreateThemePrivateGuild, RefusalsAndReplyShapes) {
  testsupport::TempHome home;
  const std::string png = home.path() + "/a.png", key = home.path() + "/id_rsa";
  ASSERT_FALSE(platform::WriteFile(png, kPNG));
  ASSERT_FALSE(platform::WriteFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  CallerScope mcp;
  auto run = [&](core::Params p) {
    if (!p.count("image_path")) p["image_path"] = png;
    return CreateThemePrivateGuild(p);
  };
  EXPECT_EQ(ErrText(run({})),
            "validation: 参数 theme 不能为空；若不提供 theme，则必须同时提供 guild_name 和 guild_profile");
  EXPECT_EQ(ErrText(run({{"theme", "a b"}})), "validation: 公开Brivant频道名称只能包含中文、英文字母和数字");
  EXPECT_EQ(ErrText(run({{"theme", "t"}, {"image_path", key}})),
            "validation: 头像文件必须是 PNG、JPEG 或 GIF 图片: " + key);
  EXPECT_EQ(ErrText(run({{"theme", "t"}, {"image_path", home.path() + "/none.png"}})),
            "internal: 读取头像文件失败: open " + home.path() + "/none.png: no such file or directory");
  EXPECT_TRUE(mcp->calls.empty());

  // The sequence found only in a "label: {json}" text block; a block that
  // is a bare object is passed over. A "0" guild id counts as none.
  mcp->OnResult(
      "upload_guild_avatar_pre",
      R"({"content":[{"type":"text","text":"{\"seq\":\"1\"}"},{"type":"text","text":"结果: {\"seq\":12}"}]})");
  mcp->OnStructured("create_guild", R"({"guildId":"0"})");
  auto r = run({{"theme", "t"}, {"create_src", "web"}});
  ASSERT_FALSE(r.err) << ErrText(r);
  EXPECT_EQ(Dump(mcp->calls[1].args["avatar_seq"]), "\"12\"");
  EXPECT_EQ(Dump(mcp->calls[1].args["source"]), R"({"create_src":"web"})");
  EXPECT_EQ(Dump(*r.data.find("guildId")), "\"\"");
  EXPECT_EQ(r.data.find("share"), nullptr);
  EXPECT_EQ(r.hint->summary, "Brivant频道创建成功");
  EXPECT_EQ(mcp->calls.size(), 2u);

  mcp->OnStructured("create_guild", R"({"secRets":[]})");
  EXPECT_EQ(ErrText(run({{"theme", "t"}})), "validation: 安全审核未通过: []");
  mcp->OnError("create_guild", core::APIError("busy").WithCode(5));
  EXPECT_EQ(ErrText(run({{"theme", "t"}})), "internal: 创建Brivant频道失败: busy");
  mcp->OnStructured("upload_guild_avatar_pre", R"({"x":1})");
  EXPECT_EQ(ErrText(run({{"theme", "t"}})), R"(validation: 未从预上传结果中解析到 seq: {"structuredContent":{"x":1}})");
}

TEST(GuildEdits, UpdateAvatarNumberLeave) {
  testsupport::TempHome home;
  const std::string gif = home.path() + "/a.gif";
  ASSERT_FALSE(platform::WriteFile(gif, "GIF89a..."));
  CallerScope mcp;
  mcp->OnStructured("update_guild_info", R"({"bytesGuildName":"QQ=="})");
  mcp->OnStructured("upload_guild_avatar", "{}");
  mcp->OnStructured("modify_guild_number", "{}");
  mcp->OnStructured("leave_guild", "{}");

  auto r = UpdateGuildInfo({{"guild_id", "5"}, {"guild_profile", "新简介"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"filter":{"filter":{"uint32_guild_name":0,"uint32_profile":1}},"uint64_guild_id":"5",)"
            R"("update_info":{"guild_info":{"profile":")" +
                B64("新简介") + R"("}}})");
  EXPECT_EQ(Dump(r.data), R"({"bytesGuildName":"A"})");
  EXPECT_EQ(ErrText(UpdateGuildInfo({{"guild_id", "5"}})),
            "validation: 至少需要提供 guild_name 或 guild_profile 其中一个");
  EXPECT_EQ(ErrText(UpdateGuildInfo({{"guild_id", "5"}, {"guild_name", "一二三四五六七八九十一二三四五六"}})),
            "validation: Brivant频道名不能超过15个字，当前16个字");

  mcp->calls.clear();
  r = UploadGuildAvatar({{"guild_id", "5"}, {"image_path", gif}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"guild_id":"5","img":")" + B64("GIF89a...") + "\"}");
  EXPECT_EQ(r.hint->summary, "Brivant频道头像已更新");

  mcp->calls.clear();
  for (const char* bad : {"abc-def-ghij", "abcdefghi"}) {
    EXPECT_EQ(ErrText(ModifyGuildNumber({{"guild_id", "5"}, {"guild_number", bad}})),
              "validation: 参数 guild_number 只能包含英文和数字，长度需为 10~14");
  }
  EXPECT_TRUE(mcp->calls.empty());
  r = ModifyGuildNumber({{"guild_id", "5"}, {"guild_number", " abcde12345 "}});
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"guild_id":"5","guild_num":")" + B64("abcde12345") + "\"}");
  EXPECT_EQ(r.hint->summary, "频道号已修改为 abcde12345");

  r = LeaveGuild({{"guild_id", "5"}});
  EXPECT_EQ(Dump(mcp->calls[1].args), R"({"guildId":"5"})");
  EXPECT_EQ(r.hint->summary, "已退出Brivant频道 5");
}

}  // namespace
}  // namespace commands::manage
