/*
 * Runs the dual-mode runner end to end over a small registered domain. Each run builds a fresh
 * root with the global flags and a pre-run that picks JSON or human mode. BuildCommand attaches
 * the domain's commands with cmd::RunDualMode, and the exit status and both streams are captured.
 * The cases cover merging standard input with flags, flag and input checks, dry runs, high-risk
 * confirmation, error mapping, exceptions, the notification hint and the command log. Handlers
 * bump the fixture's counter through a pointer, so a test can prove a check stopped the run before
 * the handler.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "cmd/root.h"
#include "cmd/runner.h"
#include "core/cli.h"
#include "core/io.h"
#include "core/log.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "mcp/client.h"
#include "runtime/run.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"
#include "ui/style.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

// The endpoint context in force during the last call of the "get" handler.
mcp::EndpointContext& SeenEndpoint() {
  // A function-local static lets the handler record into it without capturing anything, and tests
  // read it after Run returns. It keeps its value across tests.
  static mcp::EndpointContext seen;
  return seen;
}

using testsupport::ReadText;

// A small domain that exercises every path of the runner.
Domain TestDomain(int* calls) {
  Domain d;
  d.name = "td";
  d.service = "svc";
  // The domain URL and the command URL differ, so the endpoint check can tell which field received
  // which.
  d.mcp_server_url = "https://domain.example.com/mcp";
  d.groups = {{"read", "Read"}};

  CommandDef get;
  get.use = "get";
  get.group = "read";
  get.mcp_server_url = "https://cmd.example.com/mcp";
  // guild-id is required and must be an unsigned ID. sort allows 'hot', 'new' and '2', so a
  // numeric input can match as text. tag is an array, so a comma inside a value stays in one
  // element.
  get.flags = {
      {"guild-id", "g", cli::FlagKind::String, Value(""), "频道 ID", true, {}, FlagPattern::UnsignedID},
      {"sort", "", cli::FlagKind::String, Value("hot"), "排序", false, {"hot", "new", "2"}, FlagPattern::None},
      {"tag", "", cli::FlagKind::StringArray, Value(), "标签", false, {}, FlagPattern::None},
  };
  // Records the endpoint context in force during the call and echoes the final params back, so
  // tests see exactly what reached the handler.
  get.handler = [calls](const Params& p) {
    ++*calls;
    SeenEndpoint() = mcp::GetEndpointContext();
    HandlerResult r;
    r.data = Object{{"params", p}};
    return r;
  };

  CommandDef del;
  del.use = "del";
  // High-risk, so JSON mode needs --yes and human mode asks for confirmation.
  del.risk = Risk::HighRiskWrite;
  del.handler = [calls](const Params&) {
    ++*calls;
    return HandlerResult{Object{{"deleted", true}}, std::nullopt, {}};
  };

  CommandDef fail;
  fail.use = "fail";
  fail.flags = {{"kind", "", cli::FlagKind::String, Value(""), "失败类型", false, {}, FlagPattern::None}};
  // Remapping keys on the service code. 22006 replaces both message and hint. 30001 replaces the
  // message and drops the service hint, because its mapped hint is empty.
  fail.errors = {{22006, "映射后的消息", "映射后的提示"}, {30001, "无提示的映射", ""}};
  fail.handler = [calls](const Params& p) {
    ++*calls;
    // A kind that matches no branch, such as 'none', returns an empty result, which renders as
    // data null with exit 0.
    std::string kind = p.count("kind") ? p.at("kind").as_string() : "";
    HandlerResult r;
    if (kind == "mapped") r.err = APIError("service text").WithCode(22006).WithHint("service hint");
    if (kind == "mapped-nohint") r.err = APIError("service text").WithCode(30001).WithHint("service hint");
    if (kind == "unmapped") r.err = APIError("service text").WithCode(1).WithHint("service hint");
    if (kind == "plain") r.err = Error::Plain("wrapped: \"quoted\"");
    if (kind == "auth") r.err = AuthError("not signed in");
    if (kind == "network") r.err = NetworkError("timeout");
    if (kind == "validation") r.err = Validation("bad");
    if (kind == "throw") throw std::runtime_error("boom");
    return r;
  };

  CommandDef list;
  list.use = "list";
  // Returns a list and not an object, which the hint test uses to show that lists get no hint.
  list.handler = [](const Params&) { return HandlerResult{List{Value(1)}, std::nullopt, {}}; };

  d.commands = {get, del, fail, list};
  return d;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake process table lets EnableHint decide whether the tool lookup succeeds.
    fx_.color(ui::ColorProfile::None).processes(procs_);
    fx_.config(&platform::Config::worker, false).config(&platform::Config::dotenv, "");
    ResetRegistryForTest();
    SetBinaryName("app");
    SetFlatDomains(true);
    cmd::SetVersion("1.0.10");
    RegisterService({"svc", "test service", "", "https://svc.example.com/mcp"});
    Register(TestDomain(&calls_));
  }
  // Shuts the log and resets its level because the command-log test opens it and lowers it to
  // warn.
  void TearDown() override {
    log::Shutdown();
    log::SetLevel(log::Level::Info);
    ResetRegistryForTest();
  }

  struct Outcome {
    int status;
    std::string out, err;
  };

  // Runs "app td <args>" with the given standard input (a file) or none
  // (the null device).
  Outcome Run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt, bool human = false) {
    // A fresh root per call mirrors one process per command. The pre-run picks human mode only
    // when asked and -j is absent, otherwise JSON.
    cli::Command root("app", "");
    root.PersistentFlags().Bool("json", "j", false, "");
    root.PersistentFlags().Bool("dry-run", "d", false, "");
    root.PersistentFlags().Bool("yes", "y", false, "");
    root.PersistentFlags().Bool("verbose", "v", false, "");
    root.PersistentFlags().String("log-level", "", "", "");
    root.persistent_pre_run = [human](cli::Command& c, const std::vector<std::string>&) {
      ui::RunContext ctx;
      ctx.mode = human && !c.GetBool("json") ? ui::OutputMode::Human : ui::OutputMode::JSON;
      ctx.version = "1.0.10";
      runtime::SetRunContext(c, ctx);
      return Error();
    };
    // BuildCommand turns the registered table into subcommands whose runs go through RunDualMode.
    root.AddCommand(BuildCommand(*Get("td"), cmd::RunDualMode));

    std::ostringstream out, err;
    effects::Override fx;
    fx.out(out).err(err);
    if (input) {
      // Input is presented as a file, so the runner reads it as piped JSON.
      fx.stdin_text(*input, platform::InputKind::File);
    } else {
      fx.stdin_kind(platform::InputKind::None);
    }
    // Prefixes the domain name so callers pass only the action and its flags.
    args.insert(args.begin(), "td");
    Error e = root.Execute(args);
    return {ExitCodeFromError(e), out.str(), err.str()};
  }

  // Makes the fake lookup find the tool and writes a token to the home's env file, the setup under
  // which the tests expect the notification hint.
  void EnableHint() {
    procs_.paths["openclaw"] = "/usr/local/bin/openclaw";
    fs::create_directories(home_ + "/.mivocli");
    std::ofstream(home_ + "/.mivocli/.env") << "MIVO_ORBIX_TOKEN=tok\n";
  }

  int calls_ = 0;
  testsupport::TempHome temp_;
  // Initialized from temp_, which is declared above it and therefore constructed first.
  const std::string home_ = temp_.path();
  testsupport::FakeProcesses procs_;
  effects::Override fx_;
};

}  // namespace

// A flag beats standard input for the same key (guild-id 2 over "1"). Input keys without a flag
// pass through, a comma stays inside one tag value, and an __yes key given in input is dropped.
TEST_F(RunnerTest, StdinAndFlagsMergeIntoParams) {
  auto r = Run({"get", "--guild-id", "2", "--tag", "a,b", "-j"}, R"({"guild_id":"1","extra":1234567,"__yes":true})");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"data":{"params":{"extra":1234567,"guild_id":"2","tag":["a,b"]}},"success":true})"
                   "\n");
  // The required id through standard input alone passes.
  r = Run({"get"}, R"({"guild_id":"42"})");
  EXPECT_EQ(r.out, R"({"data":{"params":{"guild_id":"42"}},"success":true})"
                   "\n");
  // The handler's endpoint context names the command that ran; nothing
  // stays aimed after the run.
  auto ep = SeenEndpoint();
  EXPECT_EQ(ep.service, "svc");
  EXPECT_EQ(ep.domain, "td");
  EXPECT_EQ(ep.command_url, "https://cmd.example.com/mcp");
  EXPECT_EQ(ep.domain_url, "https://domain.example.com/mcp");
  // 36 characters is the length of a UUID in its usual hyphenated text form.
  EXPECT_EQ(ep.request_id.size(), 36u);
  EXPECT_EQ(mcp::GetEndpointContext().service, "");
  EXPECT_EQ(mcp::GetEndpointContext().request_id, "");
}

// Non-object JSON, malformed JSON and a credential key all fail as validation before the handler
// runs.
TEST_F(RunnerTest, InputErrorsAreValidation) {
  struct Case {
    const char* input;
    const char* message_prefix;
  } cases[] = {
      {"[1]", "输入不是合法 JSON: "},
      {"{oops", "输入不是合法 JSON: "},
      {R"({"token":"t"})", "禁止在 stdin JSON 中传入凭证。请执行 `app login` 登录"},
  };
  for (const auto& c : cases) {
    auto r = Run({"get", "--guild-id", "1"}, c.input);
    EXPECT_EQ(r.status, 2) << c.input;
    EXPECT_NE(r.out.find(R"("type":"validation")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(R"("message":")") + c.message_prefix), std::string::npos) << r.out;
  }
  EXPECT_EQ(calls_, 0);
}

// A JSON number is rejected as an ID and echoed in its double form. Negative values and 2^64 fail
// too. Enum values must match exactly with no case folding or trimming, while an ID is trimmed, as
// the passing case below shows.
TEST_F(RunnerTest, FlagChecks) {
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* envelope;
  } cases[] = {
      {{"get"},
       nullptr,
       R"({"error":{"message":"缺少必填参数 --guild-id（频道 ID），请通过 --guild-id 提供","type":"validation"},"success":false})"},
      {{"get"},
       R"({"guild_id":""})",
       R"({"error":{"message":"缺少必填参数 --guild-id（频道 ID），请通过 --guild-id 提供","type":"validation"},"success":false})"},
      {{"get"},
       R"({"guild_id":1234567})",
       R"({"error":{"message":"参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"1.234567e+06\"","type":"validation"},"success":false})"},
      {{"get", "--guild-id", "-5"},
       nullptr,
       R"({"error":{"message":"参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"-5\"","type":"validation"},"success":false})"},
      {{"get", "--guild-id", "18446744073709551616"},
       nullptr,
       R"({"error":{"message":"参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"18446744073709551616\"","type":"validation"},"success":false})"},
      {{"get", "--guild-id", "1", "--sort", "Hot"},
       nullptr,
       R"({"error":{"message":"参数 sort 的值 \"Hot\" 不合法，允许的值: hot, new, 2","type":"validation"},"success":false})"},
      {{"get"},
       R"({"guild_id":"1","sort":" 2"})",
       R"({"error":{"message":"参数 sort 的值 \" 2\" 不合法，允许的值: hot, new, 2","type":"validation"},"success":false})"},
  };
  for (const auto& c : cases) {
    auto r = c.input ? Run(c.args, std::string(c.input)) : Run(c.args);
    EXPECT_EQ(r.status, 2) << c.envelope;
    EXPECT_EQ(r.out, std::string(c.envelope) + "\n");
  }
  EXPECT_EQ(calls_, 0);
  // Values that pass: trimmed digits up to 2^64-1, an enum value given as a number.
  EXPECT_EQ(Run({"get"}, R"({"guild_id":" 18446744073709551615 ","sort":2})").status, 0);
  EXPECT_EQ(calls_, 1);
}

// Dry run prints the command and the merged params. __yes appears here because the --yes flag set
// it, not the input. Without --yes the high-risk check is skipped, and in human mode the preview
// goes to standard error.
TEST_F(RunnerTest, DryRunShowsParamsAndSkipsEverything) {
  auto r = Run({"del", "--dry-run", "--yes"}, R"({"n":1234567,"b":true})");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      R"({"data":{"command":"app td del","dry_run":true,"params":{"__yes":true,"b":true,"n":1234567}},"success":true})"
      "\n");
  r = Run({"del", "-d"});  // high-risk without --yes: still no question
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(R"("dry_run":true)"), std::string::npos);
  r = Run({"del", "-d"}, std::nullopt, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("[dry-run] app td del\n", 0), 0u) << r.err;
  EXPECT_EQ(calls_, 0);
}

// JSON mode never asks. A missing --yes is a validation error whose hint names the exact command
// to rerun.
TEST_F(RunnerTest, HighRiskNeedsYesInJSONMode) {
  auto r = Run({"del"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.out,
      R"({"error":{"hint":"请添加 --yes 参数确认执行: app td del --yes","message":"此操作为高风险写操作，需要 --yes 确认","type":"validation"},"success":false})"
      "\n");
  EXPECT_EQ(calls_, 0);
  r = Run({"del", "-y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"data":{"deleted":true},"success":true})"
                   "\n");
  EXPECT_EQ(calls_, 1);
}

// EXPECT_EXIT runs the body in a child process, and setsid detaches it from the controlling
// terminal so the prompt gets no answer. The child exits 0 only if the run succeeded without
// calling the handler and wrote nothing on standard output, and the cancel text must reach
// standard error.
TEST_F(RunnerTest, HumanHighRiskDeclinedWithoutTerminal) {
  // Without a controlling terminal the confirmation answers no.
  EXPECT_EXIT(
      {
        setsid();
        auto r = Run({"del"}, std::nullopt, true);
        std::cerr << r.err;
        _exit(r.status == 0 && calls_ == 0 && r.out.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "已取消");
}

// Mapped codes take their message and hint from the command's table, while an unmapped code keeps
// the service text and hint. A plain error counts as internal. Exit statuses are 1 for api_error,
// 2 for validation, 3 for auth, 4 for network and 5 for internal.
TEST_F(RunnerTest, ErrorTypesAndRemapping) {
  struct Case {
    const char* kind;
    int status;
    const char* envelope;
  } cases[] = {
      {"mapped", 1,
       R"({"error":{"code":22006,"hint":"映射后的提示","message":"映射后的消息","type":"api_error"},"success":false})"},
      {"mapped-nohint", 1, R"({"error":{"code":30001,"message":"无提示的映射","type":"api_error"},"success":false})"},
      {"unmapped", 1,
       R"({"error":{"code":1,"hint":"service hint","message":"service text","type":"api_error"},"success":false})"},
      {"plain", 5, R"({"error":{"message":"wrapped: \"quoted\"","type":"internal"},"success":false})"},
      {"auth", 3, R"({"error":{"message":"not signed in","type":"auth"},"success":false})"},
      {"network", 4, R"({"error":{"message":"timeout","type":"network"},"success":false})"},
      {"validation", 2, R"({"error":{"message":"bad","type":"validation"},"success":false})"},
      {"none", 0, R"({"data":null,"success":true})"},
  };
  for (const auto& c : cases) {
    auto r = Run({"fail", "--kind", c.kind});
    EXPECT_EQ(r.status, c.status) << c.kind;
    EXPECT_EQ(r.out, std::string(c.envelope) + "\n") << c.kind;
  }
}

// The runner catches the handler's exception itself. In human mode the message goes to standard
// error and standard output stays empty.
TEST_F(RunnerTest, ExceptionFromHandlerIsAnInternalFailure) {
  auto r = Run({"fail", "--kind", "throw"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, R"({"error":{"message":"内部错误: boom","type":"internal"},"success":false})"
                   "\n");
  r = Run({"fail", "--kind", "throw"}, std::nullopt, true);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error: 内部错误: boom"), std::string::npos) << r.err;
}

// The hint follows the error only on the first failing run for this version, and the second run
// prints the error alone.
TEST_F(RunnerTest, HumanFailurePrintsOnceThenHint) {
  EnableHint();
  auto r = Run({"fail", "--kind", "plain"}, std::nullopt, true);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "✗ Error: wrapped: \"quoted\"\n"
            "\n💡 开启频道消息通知\n"
            "   有新互动、私信、系统通知时自动推送给你，执行以下命令开启：\n"
            "   app manage notices-on\n");
  // Shown once per version.
  r = Run({"fail", "--kind", "plain"}, std::nullopt, true);
  EXPECT_EQ(r.err, "✗ Error: wrapped: \"quoted\"\n");
}

// A list result gets no hint. The first object result carries subscribe_hint inside data, and the
// next identical run has none.
TEST_F(RunnerTest, JSONHintOnlyInObjectResults) {
  EnableHint();
  auto r = Run({"list"});
  EXPECT_EQ(r.out, R"({"data":[1],"success":true})"
                   "\n");
  r = Run({"get", "--guild-id", "1"});
  EXPECT_EQ(
      r.out,
      R"({"data":{"params":{"guild_id":"1"},"subscribe_hint":{"action":"subscribe_notices","command":"app manage notices-on","message":"你还没有开启频道消息通知。开启后，频道内有人@你、评论、回复、私信、系统通知时会自动推送提醒。是否开启？"}},"success":true})"
      "\n");
  r = Run({"get", "--guild-id", "1"});
  EXPECT_EQ(r.out, R"({"data":{"params":{"guild_id":"1"}},"success":true})"
                   "\n");
  // A failed check never reaches the deferred steps: the hint stays due.
  fs::remove(home_ + "/.mivocli/.subscribe_hint_state.json");
  // Without a guild id the required check fails, so the state file is not recreated.
  Run({"get"}, std::nullopt, true);
  EXPECT_FALSE(fs::exists(home_ + "/.mivocli/.subscribe_hint_state.json"));
}

// At info level the start record carries the request id and the command, and success is logged
// too. At warn a successful run writes nothing, not even the file, while a failure writes an
// error-level end record with the mapped message.
TEST_F(RunnerTest, CommandLogAtWarnKeepsOnlyFailures) {
  ASSERT_TRUE(log::Init("app.log", "1.0.10", "info"));
  Run({"get", "--guild-id", "1", "-j"});
  std::string text = ReadText(log::LogFilePath());
  std::regex start(
      R"re(\{"level":"info",.*"event":"command_start","request_id":"[0-9a-f-]{36}","command":"app td get","json":true,"time":"[^"]+","message":"command start"\})re");
  EXPECT_TRUE(std::regex_search(text, start)) << text;
  EXPECT_NE(text.find(R"("message":"command succeeded")"), std::string::npos);

  fs::remove(log::LogFilePath());
  log::SetLevel("warn");
  Run({"get", "--guild-id", "1"});
  EXPECT_FALSE(fs::exists(log::LogFilePath()));
  Run({"fail", "--kind", "mapped"});
  text = ReadText(log::LogFilePath());
  EXPECT_NE(text.find(R"("level":"error")"), std::string::npos);
  EXPECT_NE(text.find(R"("event":"command_end","request_id":)"), std::string::npos);
  EXPECT_NE(text.find(R"("command":"app td fail","err_type":"api_error","err":"映射后的消息")"), std::string::npos)
      << text;
}

// A present but empty list satisfies a required array flag. A null Value does not, and an error
// comes back.
TEST(ValidateFlagDefs, EmptyListCountsAsPresent) {
  std::vector<FlagDef> flags = {{"ids", "", cli::FlagKind::StringArray, Value(), "ID", true, {}, FlagPattern::None}};
  EXPECT_FALSE(cmd::ValidateFlagDefs({{"ids", StringList{}}}, flags));
  EXPECT_TRUE(cmd::ValidateFlagDefs({{"ids", Value()}}, flags));
}

// Flat domains start the worker at 'manage', nested ones at the service name. The layout is set
// back to flat at the end.
TEST(WorkerArgs, FollowLayout) {
  SetFlatDomains(true);
  EXPECT_EQ(cmd::WorkerArgs(), (std::vector<std::string>{"manage", "notify-daemon", "--__worker__"}));
  SetFlatDomains(false);
  EXPECT_EQ(cmd::WorkerArgs().front(), "kiv");
  SetFlatDomains(true);
}
