// The hidden flow commands run as the built program: flows over the manage
// and feed read commands against the loopback MCP stand-in, pauses answered
// by later runs of the program, and the help pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"

namespace {

using R = fakes::McpReply;
namespace fs = std::filesystem;

// A three-step flow. It lists the channels of the required guild_id, pauses for a pick among them
// shown by channel_name, then reads the picked channel's timeline with count set to 5.
const char kChannelFlow[] =
    "name: channel-feeds\n"
    "description: 选版块看帖子\n"
    "inputs:\n"
    "  - {name: guild_id, desc: 频道 ID, required: true}\n"
    "steps:\n"
    "  - run: {action: kiv.manage.get-guild-channel-list, hint: 版块列表}\n"
    "  - pick: {field: channels, show: [channel_name], hint: 选择版块}\n"
    "  - run: {action: kiv.feed.get-channel-timeline-feeds, set: {count: '5'}}\n";

// Channel list reply with two channels, 11 and 22, in one guild entry.
const char kChannels[] =
    R"({"guildInfoList":[{"channelList":[{"channelName":"YQ==","channelId":"11"},{"channelName":"Yg==","channelId":"22"}]}]})";

// Runs the built program signed in against scripted MCP replies. Paused flows are saved as JSON
// files under .mivocli/flows in the test home.
class FlowE2E : public e2e::ServiceTest {
 protected:
  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  // Keeps standard output and error apart, because help pages are checked on error output.
  Outcome Run(std::vector<std::string> args) {
    auto r = RunSignedIn(std::move(args));
    return {r.status, r.out, r.err};
  }

  // The calls the stand-in saw since the last look, as "tool {arguments}"
  // (the scripts are forgotten too).
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    for (const auto& c : mcp_.Calls()) out.push_back(c.tool + " " + core::MarshalJSON(c.arguments));
    // Reset also drops the scripted replies, so a later run that needs a tool must script it
    // again, as the high-risk test does.
    mcp_.Reset();
    return out;
  }

  // Returns "" for non-JSON output or for envelopes without data.flow_id, such as error envelopes.
  static std::string FlowID(const std::string& envelope) {
    auto doc = core::ParseJSON(envelope);
    if (!doc.ok() || !doc->find("data") || !doc->find("data")->find("flow_id")) return "";
    return doc->find("data")->find("flow_id")->as_string();
  }
  // True while the paused session's file exists. Finished or cancelled flows remove it.
  bool HasSession(const std::string& id) const { return fs::exists(home_.path() + "/.mivocli/flows/" + id + ".json"); }
};

// Each help page exits 0 with empty standard output and its text on error output. The root help
// never mentions flow, which is what keeps the group hidden.
TEST_F(FlowE2E, HelpPagesAndHiddenGroup) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"flow", "--help"}, "pick    从上一步结果的列表中选择一项"},
      {{"flow"}, "brivant-channel-cli flow resume --id f-1a2b3c4d --pick 0 --json"},
      {{"flow", "run", "--help"}, "--dry-run           预演模式，不实际执行"},
      {{"flow", "resume", "--help"}, "上一次暂停时保存的 session 不会删除"},
      {{"flow", "validate", "--help"}, "校验 flow 文件"},
      {{"flow", "schema", "--help"}, "输出 flow YAML 文件的完整字段定义"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  auto root = Run({"--help"});
  EXPECT_EQ(root.err.find("flow"), std::string::npos) << root.err;
  // schema prints the field definitions as JSON on standard output.
  auto schema = Run({"flow", "schema"});
  EXPECT_EQ(schema.status, 0);
  EXPECT_NE(
      schema.out.find(
          R"("pick":{"field":{"desc":"从上下文中的哪个列表里选择","required":"field 或 fields 二选一","type":"string"})"),
      std::string::npos)
      << schema.out;
}

TEST_F(FlowE2E, ValidateAndDryRun) {
  home_.WriteFile("good.yaml", kChannelFlow);
  // lint.yaml yields one warning (an unknown set key) and one error (an unknown command). The
  // error makes valid false, yet validate still exits 0 with a success envelope.
  home_.WriteFile("lint.yaml",
                  "name: lint\nsteps:\n  - run: {action: kiv.manage.get-guild-info, set: {guild-id: '1'}}\n"
                  "  - run: {action: kiv.manage.nothing}\n  - each: {field: x, action: no.such}\n");
  // A flow with zero steps is a load error, exit 5, rather than a lint result.
  home_.WriteFile("broken.yaml", "name: b\nsteps: []\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"flow", "validate", "good.yaml"},
       0,
       R"({"data":{"errors":null,"name":"channel-feeds","steps":3,"valid":true},"success":true})"},
      {{"flow", "validate", "lint.yaml"},
       0,
       R"x({"data":{"errors":[{"step":0,"level":"warning","message":"set 的 key \"guild-id\" 不在 kiv.manage.get-guild-info 的参数定义中"},)x"
       R"x({"step":1,"level":"error","message":"command \"nothing\" 不存在 (domain: manage)"}],"name":"lint","steps":3,"valid":false},"success":true})x"},
      {{"flow", "validate", "broken.yaml"},
       5,
       R"({"error":{"message":"flow 至少需要一个步骤","type":"internal"},"success":false})"},
      {{"flow", "validate", "missing.yaml"},
       5,
       R"({"error":{"message":"读取 flow 文件失败: open missing.yaml: no such file or directory","type":"internal"},"success":false})"},
      {{"flow", "run", "lint.yaml", "--dry-run"}, 0, ""},
      // The command's own --dry-run has no short form; -d is refused rather
      // than running the flow for real.
      {{"flow", "run", "good.yaml", "-d", "--json"},
       2,
       R"({"error":{"hint":"运行 'brivant-channel-cli --help' 查看可用命令","message":"unknown shorthand flag: \"d\" in -d","type":"validation"},"success":false})"},
  };
  // Cases with an empty expected output only check the exit status. The dry run's flow_id varies,
  // so its output is checked separately below.
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out + "\n");
    }
  }
  // The dry run lists every step as planned without checking the actions, calls no tool and saves
  // no session. FlowID takes the generated id from the output itself.
  auto dry = Run({"flow", "run", "lint.yaml", "--dry-run"});
  EXPECT_EQ(dry.out, R"({"data":{"flow_id":")" + FlowID(dry.out) +
                         R"(","status":"dry_run","completed_steps":[)"
                         R"({"index":0,"action":"kiv.manage.get-guild-info","type":"run","status":"planned"},)"
                         R"({"index":1,"action":"kiv.manage.nothing","type":"run","status":"planned"},)"
                         R"({"index":2,"action":"no.such","type":"each","status":"planned"}]},"success":true})"
                         "\n");
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(fs::exists(home_.path() + "/.mivocli/flows"));
}

TEST_F(FlowE2E, RunPickAndResume) {
  home_.WriteFile("f.yaml", kChannelFlow);
  // A missing required input exits 5, and the message includes the input's desc.
  auto missing = Run({"flow", "run", "f.yaml"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_EQ(missing.out,
            R"x({"error":{"message":"缺少必填输入参数: guild_id (频道 ID)","type":"internal"},"success":false})x"
            "\n");

  // The --set given before the path carries one value per use.
  mcp_.On("get_guild_channel_list", R::Structured(kChannels));
  // --set before the path: one value per use.
  auto first = Run({"flow", "run", "--set", "guild_id=123", "f.yaml"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The pause is step "2/3". The options are the channel rows with the input's guild_id added and
  // an _index for --pick. resume_command names the real flow id.
  const std::string id = FlowID(first.out);
  EXPECT_EQ(
      first.out,
      R"({"data":{"flow_id":")" + id +
          R"(","status":"waiting","step":"2/3","description":"选版块看帖子",)"
          R"("completed_steps":[{"index":0,"action":"kiv.manage.get-guild-channel-list","type":"run","hint":"版块列表","status":"done"}],)"
          R"("pending":{"type":"pick","hint":"选择版块","field":"channels","options":[)"
          R"({"_index":0,"channel_id":"11","channel_name":"a","guild_id":"123"},)"
          R"({"_index":1,"channel_id":"22","channel_name":"b","guild_id":"123"}],"show":["channel_name"],)"
          R"("resume_command":"brivant-channel-cli flow resume --id )" +
          id +
          R"( --pick <INDEX> --json"}},"success":true})"
          "\n");
  // Only the listing call is made before the pause.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{R"(get_guild_channel_list {"guildIds":["123"]})"}));

  // Refused answers keep the session.
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--pick", "-1"}, "pick 索引 -1 超出范围 (共 2 项)"},
      {{"--pick", "x"}, "--pick 值必须是数字: x"},
      {{"--pick", ""}, "pick 步骤需要 --pick 参数"},  // an empty pick is no pick here
      {{}, "pick 步骤需要 --pick 参数"},
  };
  // Each refused answer exits 5 and leaves the session file in place. Here an empty --pick counts
  // as no pick, while the feed shortcuts read it as a non-number.
  for (const auto& b : bad) {
    std::vector<std::string> args = {"flow", "resume", "--id", id};
    args.insert(args.end(), b.args.begin(), b.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, R"({"error":{"message":")" + std::string(b.message) +
                         R"(","type":"internal"},"success":false})"
                         "\n");
    EXPECT_TRUE(HasSession(id));
  }

  mcp_.On("get_channel_timeline_feeds", R::Structured(R"({"isFinish":true,"totalCount":7})"));
  // "1st" reads as 1, which is channel 22. The result merges the flow's context: the input, the
  // picked row's fields, the channel list and the last step's output. The timeline call carries
  // count 5 from set.
  auto done = Run({"flow", "resume", "--id", id, "--pick", "1st"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(
      done.out,
      R"({"data":{"flow_id":")" + id +
          R"(","status":"done","description":"选版块看帖子","completed_steps":[)"
          R"({"index":0,"action":"kiv.manage.get-guild-channel-list","type":"run","hint":"版块列表","status":"done"},)"
          R"({"index":1,"type":"pick","status":"done"},)"
          R"({"index":2,"action":"kiv.feed.get-channel-timeline-feeds","type":"run","status":"done"}],)"
          R"("result":{"channel_id":"22","channel_name":"b","channels":[)"
          R"({"channel_id":"11","channel_name":"a","guild_id":"123"},{"channel_id":"22","channel_name":"b","guild_id":"123"}],)"
          R"("count":2,"guild_id":"123","has_more":false,"total":7}},"success":true})"
          "\n");
  EXPECT_EQ(TakeCalls(),
            (std::vector<std::string>{
                R"(get_channel_timeline_feeds {"channelSign":{"channelId":"22","guildId":"123"},"count":5,)"
                R"("from":1,"renderSticker":true,"sortOption":1})"}));
  // Done removes the session, so resuming again exits 5 with the id named unmasked in the message.
  EXPECT_FALSE(HasSession(id));
  auto gone = Run({"flow", "resume", "--id", id, "--pick", "0"});
  EXPECT_EQ(gone.status, 5);
  EXPECT_EQ(gone.out, R"({"error":{"message":"flow session \")" + id +
                          R"(\" 不存在或已过期","type":"internal"},"success":false})"
                          "\n");
}

TEST_F(FlowE2E, PromptAnsweredWithSet) {
  // The expected URL is built from build::kShareHost, so the test follows the build's share host.
  const std::string share = std::string("https://") + build::kShareHost + "/s/Z";
  home_.WriteFile("p.yaml",
                  "name: share\nsteps:\n  - prompt: {message: 请输入频道 ID, need: [guild_id]}\n"
                  "  - run: {action: kiv.manage.get-guild-share-url}\n");
  // A flow that starts with a prompt pauses at once without any call, and its resume_command asks
  // for --set guild_id.
  auto first = Run({"flow", "run", "p.yaml"});
  const std::string id = FlowID(first.out);
  EXPECT_EQ(
      first.out,
      R"({"data":{"flow_id":")" + id +
          R"(","status":"waiting","step":"1/2","pending":{"type":"prompt",)"
          R"("message":"请输入频道 ID","need":["guild_id"],"resume_command":"brivant-channel-cli flow resume --id )" +
          id +
          R"( --set guild_id=<VALUE> --json"}},"success":true})"
          "\n");
  mcp_.On("get_share_url", R::Structured(R"({"shareUrl":")" + share + R"("})"));
  // --set splits at the first '=': note=a=b gives note "a=b". Both values land in result next to
  // share_url.
  auto done = Run({"flow", "resume", "--id", id, "--set", "guild_id=123", "--set", "note=a=b"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, R"({"data":{"flow_id":")" + id +
                          R"(","status":"done","completed_steps":[{"index":0,"type":"prompt","status":"done"},)"
                          R"({"index":1,"action":"kiv.manage.get-guild-share-url","type":"run","status":"done"}],)"
                          R"("result":{"guild_id":"123","note":"a=b","share_url":")" +
                          share +
                          R"("}},"success":true})"
                          "\n");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{R"(get_share_url {"guildId":"123","isShortLink":true})"}));
}

TEST_F(FlowE2E, EachOverAListAndAFailedStep) {
  home_.WriteFile("each.yaml",
                  "name: each\nsteps:\n  - run: {action: kiv.manage.get-guild-channel-list}\n"
                  "  - each: {field: channels, action: kiv.feed.get-channel-timeline-feeds}\n"
                  "  - run: {action: kiv.manage.get-guild-info}\n");
  mcp_.On("get_guild_channel_list", R::Structured(kChannels));
  mcp_.On("get_channel_timeline_feeds", R::Structured(R"({"isFinish":true,"totalCount":3})"));
  mcp_.On("get_guild_info", R::RetCode(10004, "guild not found"));
  // each runs its action once per row of channels, so four calls are made: the list, two timelines
  // and the guild info.
  auto r = Run({"flow", "run", "each.yaml", "--set", "guild_id=123", "--json"});
  // A failed step is an answer: success envelope, status "error", exit 0.
  EXPECT_EQ(r.status, 0);
  // The failed third step is reported as status error with failed_step, inside a success envelope.
  EXPECT_EQ(r.out, R"({"data":{"status":"error","completed_steps":[)"
                   R"({"index":0,"action":"kiv.manage.get-guild-channel-list","type":"run","status":"done"},)"
                   R"({"index":1,"action":"kiv.feed.get-channel-timeline-feeds","type":"each","status":"done"}],)"
                   R"("failed_step":{"index":2,"action":"kiv.manage.get-guild-info",)"
                   R"("error":"调用失败 (retCode=10004): guild not found"}},"success":true})"
                   "\n");
  auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].rfind(R"(get_channel_timeline_feeds {"channelSign":{"channelId":"11","guildId":"123"})", 0), 0u);
  EXPECT_EQ(calls[2].rfind(R"(get_channel_timeline_feeds {"channelSign":{"channelId":"22","guildId":"123"})", 0), 0u);

  // A given but empty input counts as given: the step's own check refuses it.
  auto empty = Run({"flow", "run", "each.yaml", "--set", "guild_id="});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out,
            R"({"data":{"status":"error","failed_step":{"index":0,"action":"kiv.manage.get-guild-channel-list",)"
            R"("error":"参数 guild-id 不能为空"}},"success":true})"
            "\n");
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(FlowE2E, HighRiskPauseConfirmedAndCancelled) {
  home_.WriteFile("leave.yaml",
                  "name: leave\ninputs: [{name: guild_id, required: true}]\n"
                  "steps:\n  - run: {action: kiv.manage.leave-guild}\n");
  mcp_.On("leave_guild", R::Structured("{}"));
  // The global --yes does not skip the pause.
  auto first = Run({"flow", "run", "leave.yaml", "--set", "guild_id=1", "--yes"});
  const std::string id = FlowID(first.out);
  EXPECT_EQ(first.out,
            R"({"data":{"flow_id":")" + id +
                R"(","status":"waiting","step":"1/1","pending":{"type":"prompt",)"
                R"("message":"即将执行高风险操作: kiv.manage.leave-guild。请确认是否继续？","need":["confirm"],)"
                R"("auto_injected":true,"resume_command":"brivant-channel-cli flow resume --id )" +
                id +
                R"( --set confirm=yes --json"}},"success":true})"
                "\n");
  // confirm=no ends the flow as an error, removes the session and calls nothing.
  auto cancelled = Run({"flow", "resume", "--id", id, "--set", "confirm=no"});
  EXPECT_EQ(cancelled.status, 0);
  EXPECT_EQ(
      cancelled.out,
      R"({"data":{"flow_id":")" + id +
          R"(","status":"error",)"
          R"("failed_step":{"index":0,"action":"kiv.manage.leave-guild","error":"用户取消了高风险操作"}},"success":true})"
          "\n");
  EXPECT_FALSE(HasSession(id));
  EXPECT_TRUE(TakeCalls().empty());

  // Scripted again because the earlier TakeCalls reset mcp_.
  mcp_.On("leave_guild", R::Structured("{}"));
  auto again = Run({"flow", "run", "leave.yaml", "--set", "guild_id=1"});
  const std::string id2 = FlowID(again.out);
  // confirm=yes runs the step, and the result holds only the input guild_id.
  auto done = Run({"flow", "resume", "--id", id2, "--set", "confirm=yes"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out,
            R"({"data":{"flow_id":")" + id2 +
                R"(","status":"done",)"
                R"("completed_steps":[{"index":0,"action":"kiv.manage.leave-guild","type":"run","status":"done"}],)"
                R"("result":{"guild_id":"1"}},"success":true})"
                "\n");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{R"(leave_guild {"guildId":"1"})"}));
}

}  // namespace
