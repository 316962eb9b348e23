// The utility commands (schema, logs, doctor) run as the built program.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"
#include "support/missing_tool.h"

namespace fs = std::filesystem;

namespace {

// Parses stdout as JSON. On failure it records a non-fatal failure showing both streams and
// returns an empty Value, so the test can go on.
core::Value ParseOut(const e2e::RunResult& r) {
  auto v = core::ParseJSON(r.out);
  EXPECT_TRUE(v.ok()) << r.out << r.err;
  return v.ok() ? *v : core::Value();
}

// Returns the envelope's data member, or a static empty Value when it is missing, so the returned
// reference is valid in both cases.
const core::Value& Data(const core::Value& envelope) {
  static const core::Value none;
  const core::Value* d = envelope.find("data");
  return d ? *d : none;
}

// ---- schema ----

TEST(UtilitySchemaE2E, IndexListsDomainsInEveryMode) {
  // Holds the first run's output, so the --json run must match it byte for byte.
  std::string first;
  for (std::vector<std::string> args : {std::vector<std::string>{"schema"}, {"schema", "--json"}}) {
    auto r = e2e::Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Two-space indented JSON: a list of objects whose first key is domain.
    EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"domain\": ")) << r.out;
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first) << "the same indented JSON with or without --json";
    auto v = ParseOut(r);
    ASSERT_TRUE(v.is_list());
    std::vector<std::string> domains;
    for (const auto& d : v.as_list()) {
      // Entries are flat, with no service level, and each domain lists at least one command.
      EXPECT_EQ(d.find("service"), nullptr) << "flat layout";
      EXPECT_GT(d.find("commands")->list_size(), 0u);
      domains.push_back(d.find("domain")->as_string());
    }
    // Domains are sorted in ascending byte order.
    EXPECT_TRUE(std::is_sorted(domains.begin(), domains.end()));
    EXPECT_NE(std::find(domains.begin(), domains.end(), "manage"), domains.end());
  }
}

TEST(UtilitySchemaE2E, ChineseFuzzySearchAndCaseInsensitiveSearch) {
  // "查资料" is spread over "查看Brivant频道资料" and "查看用户资料".
  auto r = e2e::Run({"schema", "--search", "查资料"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"use\": \"get-guild-info\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"use\": \"get-user-info\""), std::string::npos) << r.out;
  // The channel-list command must not match, so the search is not just matching any one of the
  // query's characters.
  EXPECT_EQ(r.out.find("\"use\": \"get-guild-channel-list\""), std::string::npos) << r.out;

  // Query case does not change the result, and the hyphenless query still finds get-guild-info.
  auto lower = e2e::Run({"schema", "--search", "getguildinfo"});
  auto upper = e2e::Run({"schema", "--search", "GetGuildInfo"});
  EXPECT_EQ(lower.out, upper.out);
  EXPECT_NE(lower.out.find("\"use\": \"get-guild-info\""), std::string::npos) << lower.out;

  // A search with no hits is a success that prints an empty list, not an error.
  auto none = e2e::Run({"schema", "--search", "zzqqxxjj"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "[]\n");
}

TEST(UtilitySchemaE2E, DetailOfOneCommand) {
  auto r = e2e::Run({"schema", "manage.get-guild-info"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The detail is one object whose first two keys are command and description, in that order.
  EXPECT_TRUE(r.out.starts_with("{\n  \"command\": \"manage.get-guild-info\",\n  \"description\": ")) << r.out;
  auto v = ParseOut(r);
  EXPECT_EQ(v.find("risk")->as_string(), "read");  // from its group
  ASSERT_NE(v.find("flags"), nullptr);
  // The first flag listed is guild-id, a required string.
  const auto& guild_id = v.find("flags")->as_list().front();
  EXPECT_EQ(guild_id.find("name")->as_string(), "guild-id");
  EXPECT_EQ(guild_id.find("type")->as_string(), "string");
  EXPECT_TRUE(guild_id.find("required")->as_bool());
  // Examples come from the help file, trimmed and rewritten for this program and layout.
  const core::Value* ex = v.find("examples");
  ASSERT_NE(ex, nullptr) << r.out;
  ASSERT_GT(ex->list_size(), 0u);
  EXPECT_TRUE(ex->as_list()[0].as_string().starts_with("brivant-channel-cli manage get-guild-info ")) << r.out;
  // Every example is a non-empty line with no leading indentation and no other program's name.
  for (const auto& line : ex->as_list()) {
    const std::string& s = line.as_string();
    EXPECT_FALSE(s.empty());
    EXPECT_NE(s.front(), ' ');
    EXPECT_EQ(s.find("mivocli"), std::string::npos) << s;
    EXPECT_EQ(s.find(" kiv "), std::string::npos) << s;
  }
}

// A bad command path is a usage error (exit 2). In human mode the message and the root hint go to
// stderr. In JSON mode the envelope has no hint key, unlike the parser errors built by Envelope in
// the root tests.
TEST(UtilitySchemaE2E, UnknownNamesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  };
  for (const Case& c : std::vector<Case>{
           {{"schema", "zzz.x"}, "未找到域 \"zzz\""},
           {{"schema", "manage.no-such-command"}, "未找到命令 \"no-such-command\" (域: manage)"},
           {{"schema", "kiv.manage.get-guild-info"}, "命令路径格式: domain.action (例: feed.publish-feed)"},
       }) {
    auto human = e2e::Run(c.args);
    EXPECT_EQ(human.status, 2);
    EXPECT_EQ(human.out, "");
    EXPECT_NE(human.err.find("✗ Error: " + c.msg), std::string::npos) << human.err;
    EXPECT_NE(human.err.find("运行 'brivant-channel-cli --help' 查看可用命令"), std::string::npos) << human.err;
    // The first and last positions are equal only when the message appears exactly once.
    EXPECT_EQ(human.err.find(c.msg), human.err.rfind(c.msg)) << "reported once: " << human.err;

    auto args = c.args;
    args.push_back("--json");
    auto json = e2e::Run(args);
    EXPECT_EQ(json.status, 2);
    // QuoteJSON adds the quotes and escapes the message's inner quotes, e.g. the zzz case becomes
    // \"zzz\" inside the string.
    EXPECT_EQ(json.out,
              "{\"error\":{\"message\":" + core::QuoteJSON(c.msg) + ",\"type\":\"validation\"},\"success\":false}\n");
  }
  // Two positional arguments exceed the limit of one.
  auto two = e2e::Run({"schema", "a.b", "c.d"});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("accepts at most 1 arg(s), received 2"), std::string::npos) << two.err;
}

// ---- logs ----

std::string Gzip(const std::string& text) {
  z_stream s{};
  // windowBits 31 is 15 plus 16, which asks zlib for a gzip wrapper instead of a zlib one; 8 is
  // zlib's default memLevel.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // A single Z_FINISH call completes only if the whole stream fits, so the buffer is the input
  // size plus room for gzip's header, trailer and any growth of short text.
  std::string out(text.size() + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Each test gets a fresh temporary HOME, so the log folder under it starts out absent or empty.
// Run points the program at that HOME.
class UtilityLogsE2E : public ::testing::Test {
 protected:
  e2e::RunResult Run(std::vector<std::string> args) {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.home = home_.path();
    return e2e::Run(o);
  }
  std::string LogDir() const { return home_.Join(".mivocli/logs"); }
  // Writes a current log of ten lines, {"n":1} to {"n":10}, and one gzip file named like a rotated
  // log. rotated_ keeps its bytes so they can be compared with what pack stores.
  void WriteLogs() {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "{\"n\":" + std::to_string(i) + "}\n";
    home_.WriteFile(".mivocli/logs/brivant-channel-cli.log", ten);
    rotated_ = Gzip("{\"old\":true}\n");
    home_.WriteFile(".mivocli/logs/brivant-channel-cli-2024-01-02T03-04-05.678.log.gz", rotated_);
  }
  e2e::TempDir home_;
  std::string rotated_;
};

TEST_F(UtilityLogsE2E, PathAnswersFolderAndFile) {
  auto r = Run({"logs", "path", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"data\":{\"dir\":" + core::QuoteJSON(LogDir()) +
                       ",\"file\":" + core::QuoteJSON(LogDir() + "/brivant-channel-cli.log") + "},\"success\":true}\n");
}

// -n 3 gives the last three lines, 8 to 10, on stderr. stdout stays empty even with --json.
TEST_F(UtilityLogsE2E, ShowPrintsLastLinesOnStderrOnly) {
  WriteLogs();
  for (std::vector<std::string> args :
       {std::vector<std::string>{"logs", "show", "-n", "3"}, {"logs", "show", "-n", "3", "--json"}}) {
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "{\"n\":8}\n{\"n\":9}\n{\"n\":10}\n");
  }
  // --lines=0 means no limit: all ten lines.
  auto all = Run({"logs", "show", "--lines=0"});
  EXPECT_EQ(std::count(all.err.begin(), all.err.end(), '\n'), 10);

  // With no current log file, show still succeeds and prints nothing.
  fs::remove(LogDir() + "/brivant-channel-cli.log");
  auto missing = Run({"logs", "show"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err, "");
}

TEST_F(UtilityLogsE2E, PackTakesCurrentAndRotatedFiles) {
  WriteLogs();
  auto r = Run({"logs", "pack", "-o", "out.zip"});
  ASSERT_EQ(r.status, 0) << r.err;
  // files counts both the current and the rotated log, and output echoes the name exactly as it
  // was given.
  EXPECT_EQ(r.out, "{\"data\":{\"files\":2,\"output\":\"out.zip\"},\"success\":true}\n");
  std::string zip = home_.Join("out.zip");  // relative to the working folder (HOME)
  ASSERT_TRUE(fs::exists(zip));

  e2e::RunOptions list;
  list.binary = "/usr/bin/unzip";
  list.args = {"-Z1", zip};
  auto names = e2e::Run(list);
  // 127 is the exit status for a command that could not be found or run.
  if (names.status == 127 || !fs::exists(list.binary)) SKIP_OR_FAIL_WITHOUT_TOOL("unzip not available");
  EXPECT_EQ(names.out, "brivant-channel-cli-2024-01-02T03-04-05.678.log.gz\nbrivant-channel-cli.log\n");
  e2e::RunOptions cat;
  cat.binary = "/usr/bin/unzip";
  cat.args = {"-p", zip, "brivant-channel-cli-2024-01-02T03-04-05.678.log.gz"};
  // unzip -p writes the stored member to stdout. Equality with rotated_ shows that the .gz file is
  // packed as it is, not decompressed.
  EXPECT_EQ(e2e::Run(cat).out, rotated_);
}

TEST_F(UtilityLogsE2E, PackDefaultNameAndEmptyFolder) {
  auto r = Run({"logs", "pack"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto v = ParseOut(r);
  std::string output = Data(v).find("output")->as_string();
  // The default name is built from the program name, "logs", the version, an 8-digit date and a
  // 6-digit time.
  EXPECT_TRUE(std::regex_match(output, std::regex(R"(brivant-channel-cli-logs-1\.0\.10-\d{8}-\d{6}\.zip)"))) << output;
  // With no logs present, the archive is still written, holding zero files.
  EXPECT_EQ(Data(v).find("files")->number(), 0);
  EXPECT_TRUE(fs::exists(home_.Join(output)));
}

// An output path in a missing folder is a validation error (exit 2). The human message names the
// path.
TEST_F(UtilityLogsE2E, PackFailureIsAUsageError) {
  WriteLogs();
  auto human = Run({"logs", "pack", "-o", home_.Join("no/such/dir/x.zip")});
  EXPECT_EQ(human.status, 2);
  EXPECT_NE(human.err.find("✗ Error: "), std::string::npos) << human.err;
  EXPECT_NE(human.err.find("no/such/dir/x.zip"), std::string::npos) << human.err;
  auto json = Run({"logs", "pack", "-o", home_.Join("no/such/dir/x.zip"), "--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("\"type\":\"validation\""), std::string::npos) << json.out;
}

// The first clear removes both files. The second removes 0 and still succeeds. Even without
// --json, it prints the JSON envelope, and the folder is left in place but empty.
TEST_F(UtilityLogsE2E, ClearTwice) {
  WriteLogs();
  auto first = Run({"logs", "clear", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "{\"data\":{\"removed\":2},\"success\":true}\n");
  auto second = Run({"logs", "clear"});
  EXPECT_EQ(second.out, "{\"data\":{\"removed\":0},\"success\":true}\n");
  EXPECT_TRUE(fs::is_empty(LogDir()));
}

// ---- doctor ----

class UtilityDoctorE2E : public ::testing::Test {
 protected:
  // When token is set, it writes the token into .env under the test HOME before running doctor
  // --json. url goes to the environment variable the program reads for the service address.
  e2e::RunResult Run(const std::string& url, bool token) {
    if (token) home_.WriteFile(".mivocli/.env", "MIVO_ORBIX_TOKEN=tok-e2e\n");
    e2e::RunOptions o;
    o.args = {"doctor", "--json"};
    o.home = home_.path();
    o.env["MIVO_ORBIX_MCP_URL"] = url;
    return e2e::Run(o);
  }
  // name -> check
  std::map<std::string, core::Value> Checks(const e2e::RunResult& r, size_t want) {
    EXPECT_EQ(r.status, 0) << r.err;
    auto v = ParseOut(r);
    EXPECT_EQ(v.find("success") ? v.find("success")->as_bool() : false, true);
    std::map<std::string, core::Value> out;
    const auto& list = Data(v);
    EXPECT_TRUE(list.is_list()) << r.out;
    if (!list.is_list()) return out;
    EXPECT_EQ(list.list_size(), want) << r.out;
    for (const auto& c : list.as_list()) out[c.find("name")->as_string()] = c;
    return out;
  }
  // Returns "<absent>" for a missing key, so absence can be asserted as a plain string.
  static std::string Str(const core::Value& c, const char* key) {
    const auto* v = c.find(key);
    return v ? v->as_string() : "<absent>";
  }
  e2e::TempDir home_;
  fakes::McpServer mcp_;
};

TEST_F(UtilityDoctorE2E, SignedOutWithServiceUp) {
  // Without a token, only four checks run: no service probe. Any HTTP answer, 404 here, makes the
  // endpoint pass, and its hint is present even on a pass.
  mcp_.SetGetStatus(404);
  auto checks = Checks(Run(mcp_.URL(), false), 4);
  EXPECT_TRUE(std::regex_match(Str(checks["CLI 版本"], "detail"), std::regex(R"(版本 1\.0\.10, linux/amd64, .+)")));
  EXPECT_EQ(checks["CLI 版本"].find("hint"), nullptr);
  EXPECT_FALSE(checks["登录状态"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["登录状态"], "detail"), "未登录");
  EXPECT_EQ(Str(checks["登录状态"], "hint"), "执行 brivant-channel-cli login 登录");
  EXPECT_TRUE(checks["服务端点"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["服务端点"], "detail"), "端点可达 (404)");
  EXPECT_EQ(Str(checks["服务端点"], "hint"), "检查网络连接或代理设置");
  EXPECT_EQ(Str(checks["系统密钥链"], "hint"), "密钥链不可用时凭证将降级存储到 ~/.mivocli/.env 文件");
  // No tool call is made without a token; the endpoint request below is the only traffic.
  EXPECT_EQ(mcp_.CallCount(), 0u);
  // The endpoint check is a plain GET without the token.
  auto reqs = mcp_.Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().method, "GET");
  EXPECT_FALSE(reqs.back().HasHeader("Authorization"));
}

TEST_F(UtilityDoctorE2E, SignedInCallsTheService) {
  mcp_.OnStructured("get_user_info", R"({"nick_name":"x"})");
  // With a token, a fifth check probes the service through one get_user_info call.
  auto checks = Checks(Run(mcp_.URL(), true), 5);
  EXPECT_EQ(Str(checks["登录状态"], "detail"), "来源: dotenv");
  EXPECT_TRUE(checks["业务探测"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["业务探测"], "detail"), "服务调用正常");
  auto calls = mcp_.Calls("get_user_info");
  ASSERT_EQ(calls.size(), 1u);
  // MarshalJSON gives compact JSON, so the probe's arguments are compared byte for byte.
  EXPECT_EQ(core::MarshalJSON(calls[0].arguments), R"({"msgFilter":{"uint32NickName":1}})");
  // The token read from .env is sent as a bearer token.
  EXPECT_EQ(calls[0].Header("Authorization"), "Bearer tok-e2e");
}

TEST_F(UtilityDoctorE2E, ExpiredTokenGetsReloginHint) {
  // An HTTP 401 from the tool call fails the probe, and its hint asks the user to log in again.
  mcp_.OnHTTP("get_user_info", 401, "unauthorized");
  auto checks = Checks(Run(mcp_.URL(), true), 5);
  EXPECT_FALSE(checks["业务探测"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["业务探测"], "detail"), "探测失败，服务端返回异常");
  EXPECT_EQ(Str(checks["业务探测"], "hint"), "登录可能已过期，请重新执行 brivant-channel-cli login");
}

TEST_F(UtilityDoctorE2E, ServiceDown) {
  // A port nothing listens on.
  auto checks = Checks(Run("http://127.0.0.1:1/mcp", true), 5);
  EXPECT_FALSE(checks["服务端点"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["服务端点"], "detail"), "连接失败，请检查网络");
  EXPECT_FALSE(checks["业务探测"].find("pass")->as_bool());
  EXPECT_EQ(Str(checks["业务探测"], "hint"), "<absent>");
}

TEST_F(UtilityDoctorE2E, CredentialStoreFailingAndWorking) {
  // No session bus here: the store cannot be used.
  auto failing = Checks(Run(mcp_.URL(), false), 4);
  EXPECT_FALSE(failing["系统密钥链"].find("pass")->as_bool());
  EXPECT_TRUE(Str(failing["系统密钥链"], "detail").starts_with("密钥链不可用: "))
      << Str(failing["系统密钥链"], "detail");

  // A real keyring on a private session bus.
  for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/dbus-send", "/usr/bin/gnome-keyring-daemon"}) {
    // All three tools are needed: one for a private session bus, one to poll the bus, and one for
    // the keyring.
    if (!fs::exists(tool)) SKIP_OR_FAIL_WITHOUT_TOOL(std::string(tool) + " not installed");
  }
  // The keyring runs in the foreground as a child of the script, which ends
  // it on the way out (and the run's deadline ends the whole group). The
  // program starts only once the keyring owns its bus name, so the bus never
  // starts a second one on demand.
  const char* script =
      "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & k=$!\n"
      "trap 'kill $k 2>/dev/null; wait $k' EXIT\n"
      "i=0\n"
      "until dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do\n"
      "  i=$((i+1)); [ $i -le 100 ] && kill -0 $k 2>/dev/null || exit 97; sleep 0.1\n"
      "done\n"
      "\"$0\" \"$@\"\n";
  e2e::RunOptions o;
  o.binary = "/usr/bin/dbus-run-session";
  // Inside the script, $0 is the program path and "$@" is doctor --json, since sh -c binds the
  // words after the script that way.
  o.args = {"--", "sh", "-c", script, e2e::BinaryPath(), "doctor", "--json"};
  o.home = home_.path();
  o.env["MIVO_ORBIX_MCP_URL"] = mcp_.URL();
  // The timeout bounds the whole run, including any hang of the bus or keyring.
  o.timeout_seconds = 30;
  auto r = e2e::Run(o);
  ASSERT_FALSE(r.timed_out) << r.err;
  // 97 can come only from the script's own give-up path, so it means no keyring, not a program
  // failure.
  if (r.status == 97) SKIP_OR_FAIL_WITHOUT_TOOL("no keyring could be started: " + r.err);
  // The keyring came up: a program that then says nothing has failed.
  ASSERT_FALSE(r.out.empty()) << "exit " << r.status << "\n" << r.err;
  // Services the bus starts on demand share its standard output: keep the envelope line.
  size_t at = r.out.find("{\"data\"");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Keeps the line from the envelope's start up to and including its newline. If there is no
  // newline, find returns npos, and substr takes the rest of the output.
  r.out = r.out.substr(at, r.out.find('\n', at) - at + 1);
  // Still four checks: no token was written for this run.
  auto working = Checks(r, 4);
  EXPECT_TRUE(working["系统密钥链"].find("pass")->as_bool()) << r.out;
  EXPECT_EQ(Str(working["系统密钥链"], "detail"), "系统密钥链可用");
}

}  // namespace
