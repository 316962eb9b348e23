// Tool calls against the loopback MCP stand-in.
#include "mcp/client.h"
#include "effects/effects.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/registry.h"
#include "fakes/mcp_server.h"
#include "fakes/scoped_env.h"
#include "keychain/memory_store.h"
#include "token/token.h"

namespace {

using fakes::McpReply;

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.config(&platform::Config::home, home_.path());
    fx_.config(&platform::Config::path, "/usr/bin:/bin");
    fx_.config(&platform::Config::mcp_url, mcp_.URL());
    for (auto field : {&platform::Config::mcp_env, &platform::Config::dotenv, &platform::Config::http_proxy,
                       &platform::Config::https_proxy})
      fx_.config(field, "");
    store_ = std::make_shared<keychain::MemoryKeyStore>();
    fx_.key_store(store_);
    ASSERT_FALSE(keychain::Set("tok-1"));
    core::SetBinaryName("brivant-channel-cli");
    Aim({"", "", "", "", "rid-1"});
    ASSERT_TRUE(core::log::Init(core::log::kDefaultFileName, "1.0.10", "info"));
  }
  void TearDown() override {
    core::log::Shutdown();
    endpoint_.reset();
  }

  // The endpoint context of the calls that follow, until the next Aim or
  // the end of the test.
  void Aim(mcp::EndpointContext ctx) {
    endpoint_.reset();
    endpoint_.emplace(std::move(ctx));
  }

  // Log lines as raw text, in order.
  std::vector<std::string> LogLines() const {
    std::ifstream in(core::log::LogFilePath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Parsed log lines of one event.
  std::vector<core::Value> Events(const std::string& event) const {
    std::vector<core::Value> out;
    for (const auto& line : LogLines()) {
      auto v = core::ParseJSON(line);
      if (!v.ok()) continue;
      const core::Value* e = v->find("event");
      if (e && e->is_string() && e->as_string() == event) out.push_back(*v);
    }
    return out;
  }
  std::vector<core::Value> Messages(const std::string& message) const {
    std::vector<core::Value> out;
    for (const auto& line : LogLines()) {
      auto v = core::ParseJSON(line);
      if (v.ok() && v->find("message") && core::FormatV(*v->find("message")) == message) out.push_back(*v);
    }
    return out;
  }

  fakes::TempFolder home_;
  fakes::McpServer mcp_;
  std::shared_ptr<keychain::MemoryKeyStore> store_;
  effects::Override fx_;
  std::optional<mcp::EndpointScope> endpoint_;
};

std::string Field(const core::Value& v, const char* key) {
  const core::Value* f = v.find(key);
  return f ? core::FormatV(*f) : "<absent>";
}

TEST_F(CallTest, RequestDocumentHeadersAndWholeResult) {
  mcp_.OnResult("get_guild_info", R"({"content":[],"structuredContent":{"a":1}})");
  auto r = mcp::CallMCP("get_guild_info", {{"guild_id", "123"}, {"note", "<a&b>"}, {"n", 10}});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(core::MarshalJSON(*r), R"({"content":[],"structuredContent":{"a":1}})");

  ASSERT_EQ(mcp_.Requests().size(), 1u);
  const auto req = mcp_.LastCall();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/mcp");
  EXPECT_EQ(req.body, R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"guildId":"123","n":10,)"
                      R"("note":"\u003ca\u0026b\u003e"},"name":"get_guild_info"}})");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(req.Header("X-Forwarded-Method"), "POST");
  for (const char* absent : {"Accept", "Cookie", "User-Agent", "Expect", "Mcp-Session-Id"})
    EXPECT_FALSE(req.HasHeader(absent)) << absent;

  // Raw calls keep the keys as built.
  ASSERT_TRUE(mcp::CallMCPRaw("get_guild_info", {{"guild_id", "1"}}).ok());
  EXPECT_EQ(mcp_.LastCall().Arg("guild_id"), "1");
  EXPECT_EQ(mcp_.LastCall().Arg("guildId"), "");
}

TEST_F(CallTest, EnvironmentCookie) {
  mcp_.OnResult("t", "{}");
  fx_.config(&platform::Config::mcp_env, "  pre ");
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  EXPECT_EQ(mcp_.LastCall().Header("Cookie"), "mivo_env_front=test; mivo_env_back=pre");
  fx_.config(&platform::Config::mcp_env, " \t ");
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  EXPECT_FALSE(mcp_.LastCall().HasHeader("Cookie"));
}

TEST_F(CallTest, ServerAddressOrder) {
  fakes::McpServer command, domain, service;
  for (auto* s : {&mcp_, &command, &domain, &service}) s->OnResult("t", "{}");
  core::ResetRegistryForTest();
  core::SetBinaryName("brivant-channel-cli");
  core::RegisterService({"svc", "d", "", service.URL()});

  fx_.config(&platform::Config::mcp_url, "  " + mcp_.URL() + "\n");
  Aim({"svc", "dom", command.URL(), domain.URL(), ""});
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  EXPECT_EQ(mcp_.CallCount(), 1u);

  fx_.config(&platform::Config::mcp_url, "");
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  Aim({"svc", "dom", "", domain.URL(), ""});
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  Aim({"svc", "dom", "", "", ""});
  EXPECT_EQ(mcp::ResolveServerURL(), service.URL());
  ASSERT_TRUE(mcp::CallMCP("t", {}).ok());
  EXPECT_EQ(command.CallCount(), 1u);
  EXPECT_EQ(domain.CallCount(), 1u);
  EXPECT_EQ(service.CallCount(), 1u);

  // Nothing anywhere: the request fails in transport.
  Aim({});
  auto r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  const core::CLIError* e = r.error().cli();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, "network");
  EXPECT_EQ(e->message.rfind("网络请求失败: ", 0), 0u) << e->message;
  EXPECT_EQ(e->hint, "请检查网络连接，或稍后重试");

  fx_.config(&platform::Config::mcp_url, "://bad");
  r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cli()->type, "network");
  EXPECT_EQ(r.error().cli()->message, "创建请求失败: parse \"://bad\": missing protocol scheme");
  EXPECT_EQ(r.error().cli()->hint, "");

  fx_.config(&platform::Config::mcp_url, "127.0.0.1:8080/mcp");
  r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cli()->message,
            "创建请求失败: parse \"127.0.0.1:8080/mcp\": first path segment in URL cannot contain colon");
  core::ResetRegistryForTest();
}

TEST_F(CallTest, EveryFailureRow) {
  const std::string relogin = "登录可能已过期，请执行 `brivant-channel-cli login` 重新登录";
  struct Case {
    const char* name;
    McpReply reply;
    std::string type, message, hint;
    int64_t code;
    int exit;
    bool message_is_prefix = false;
  } cases[] = {
      {"401", McpReply::HTTP(401, "expired"), "auth", "HTTP 401: expired", relogin, 401, 3},
      {"404", McpReply::HTTP(404, "nope"), "api_error", "HTTP 404: nope", "", 404, 1},
      {"204", McpReply::HTTP(204, ""), "api_error", "HTTP 204: ", "", 204, 1},
      {"302", McpReply::HTTP(302, "moved"), "api_error", "HTTP 302: moved", "", 302, 1},
      {"429", McpReply::HTTP(429, "x"), "network", "HTTP 429: 请求过于频繁", "请稍后重试", 429, 4},
      {"502", McpReply::HTTP(502, "x"), "network", "HTTP 502: 服务端错误", "服务端异常，请稍后重试", 502, 4},
      {"not json", McpReply::HTTP(200, "<html>"), "internal", "响应 JSON 解析失败: ", "", 0, 5, true},
      {"empty body", McpReply::HTTP(200, ""), "internal", "响应 JSON 解析失败: ", "", 0, 5, true},
      {"array", McpReply::HTTP(200, "[1]"), "internal", "响应 JSON 解析失败: ", "", 0, 5, true},
      {"null body", McpReply::HTTP(200, "null"), "internal", "服务端返回格式异常", "", 0, 5},
      {"no result", McpReply::HTTP(200, R"({"jsonrpc":"2.0","id":1})"), "internal", "服务端返回格式异常", "", 0, 5},
      {"text result", McpReply::Result(R"("ok")"), "internal", "服务端返回格式异常", "", 0, 5},
      {"error null", McpReply::HTTP(200, R"({"error":null,"result":{}})"), "api_error", "服务端错误: <nil>", "", 0, 1},
      {"error text", McpReply::HTTP(200, R"({"error":"boom"})"), "api_error", "服务端错误: boom", "", 0, 1},
      {"rpc auth", McpReply::Error(-32001, "invalid ticket"), "auth", "鉴权失败 (-32001): invalid ticket",
       "鉴权失败，请执行 `brivant-channel-cli login` 重新登录。", 0, 3},
      {"rpc other", McpReply::Error(-32602, "bad args"), "api_error", "服务端错误 (-32602): bad args", "", 0, 1},
      {"rpc empty", McpReply::HTTP(200, R"({"error":{}})"), "api_error", "服务端错误 (<nil>): <nil>", "", 0, 1},
      {"isError", McpReply::BusinessError(0, "", "no such guild"), "api_error", "业务错误 (retCode=0): no such guild",
       "", 0, 1},
      {"isError auth", McpReply::Result(R"({"isError":true,"_meta":{"AdditionalFields":{"retCode":"8001"}}})"), "auth",
       "业务错误 (retCode=8001): ", relogin, 8001, 3},
      {"retCode 155", McpReply::RetCode(155, "gone"), "api_error",
       "调用失败 (retCode=155): 操作的帖子/评论不存在或已被删除", "", 155, 1},
      {"retCode text 0", McpReply::Result(R"({"_meta":{"AdditionalFields":{"retCode":"0"}}})"), "api_error",
       "调用失败 (retCode=0): retCode=0", "", 0, 1},
      {"retCode auth", McpReply::RetCode(8011, "whatever"), "auth", "调用失败 (retCode=8011): whatever", relogin, 8011,
       3},
  };
  for (auto& c : cases) {
    mcp_.On("t", c.reply);
    auto r = mcp::CallMCP("t", {});
    ASSERT_FALSE(r.ok()) << c.name;
    const core::CLIError* e = r.error().cli();
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->type, c.type) << c.name;
    if (c.message_is_prefix) {
      EXPECT_EQ(e->message.rfind(c.message, 0), 0u) << c.name << ": " << e->message;
      EXPECT_GT(e->message.size(), c.message.size()) << c.name;
    } else {
      EXPECT_EQ(e->message, c.message) << c.name;
    }
    EXPECT_EQ(e->hint, c.hint) << c.name;
    EXPECT_EQ(e->code, c.code) << c.name;
    EXPECT_EQ(e->ExitCode(), c.exit) << c.name;
  }

  // Success shapes next to the failures: retCode 0 (number) and no meta.
  mcp_.On("t", McpReply::RetCode(0));
  EXPECT_TRUE(mcp::CallMCP("t", {}).ok());
}

TEST_F(CallTest, TransportAndBodyFailures) {
  McpReply drop = McpReply::Structured(std::string(5000, '1'));
  drop.drop_mid_body = true;
  mcp_.On("t", drop);
  auto r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cli()->type, "network");
  EXPECT_EQ(r.error().cli()->message.rfind("读取响应失败: ", 0), 0u) << r.error().message();

  fx_.config(&platform::Config::mcp_url, "http://127.0.0.1:1/mcp");
  r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cli()->message.rfind("网络请求失败: Post \"http://127.0.0.1:1/mcp\": ", 0), 0u)
      << r.error().message();
  EXPECT_EQ(r.error().cli()->ExitCode(), 4);

  // A token with a line break never reaches the wire.
  fx_.config(&platform::Config::mcp_url, mcp_.URL());
  size_t before = mcp_.Requests().size();
  ASSERT_FALSE(keychain::Set("tok\r\nX-Evil: 1"));
  r = mcp::CallMCP("t", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cli()->type, "network");
  EXPECT_NE(r.error().message().find("invalid header field value for \"Authorization\""), std::string::npos);
  EXPECT_EQ(mcp_.Requests().size(), before);
}

TEST_F(CallTest, UserAndPasswordInTheServerAddressNeverShow) {
  struct Case {
    std::string url, shown;
  } cases[] = {
      {"http://mivo-user:s3cret@127.0.0.1:1/mcp", "\"http://127.0.0.1:1/mcp\""},
      {"http://mivo-user:s3cret@bad host/mcp", "\"http://bad host/mcp\""},
  };
  for (const auto& c : cases) {
    fx_.config(&platform::Config::mcp_url, c.url);
    auto r = mcp::CallMCP("t", {});
    ASSERT_FALSE(r.ok());
    const std::string m = r.error().message();
    EXPECT_NE(m.find(c.shown), std::string::npos) << m;
    EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
    EXPECT_EQ(m.find("mivo-user"), std::string::npos) << m;
  }
  for (const auto& line : LogLines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("mivo-user"), std::string::npos) << line;
  }
}

TEST_F(CallTest, NoTokenFailsBeforeSendingAndIsStillLogged) {
  ASSERT_FALSE(keychain::Delete());
  auto r = mcp::CallMCP("get_user_info", {{"user_id", "9"}});
  ASSERT_FALSE(r.ok());
  const core::CLIError* e = r.error().cli();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, "auth");
  EXPECT_EQ(e->message, token::TokenMissingMessage());
  EXPECT_EQ(e->hint, "请执行 `brivant-channel-cli login` 登录");
  EXPECT_EQ(e->code, 0);
  EXPECT_TRUE(mcp_.Requests().empty());

  auto starts = Events("mcp_call_start");
  auto ends = Events("mcp_call_end");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Field(ends[0], "level"), "error");
  EXPECT_EQ(Field(ends[0], "err_type"), "auth");
  EXPECT_EQ(Field(ends[0], "http_status"), "0");
}

TEST_F(CallTest, CallLogEvents) {
  Aim({"svc", "manage", "", "", "rid-42"});
  mcp_.OnStructured("get_guild_info", R"({"ok":true})");
  ASSERT_TRUE(mcp::CallMCP("get_guild_info", {{"guild_id", "1"}, {"a_b", 2}}).ok());
  mcp_.On("get_guild_info", McpReply::RetCode(155));
  ASSERT_FALSE(mcp::CallMCP("get_guild_info", {}).ok());
  mcp_.On("get_guild_info", McpReply::BusinessError(7, "biz"));
  ASSERT_FALSE(mcp::CallMCP("get_guild_info", {}).ok());

  auto starts = Events("mcp_call_start");
  auto ends = Events("mcp_call_end");
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(ends.size(), 3u);
  const std::string host = "127.0.0.1:" + std::to_string(mcp_.Port());
  EXPECT_EQ(Field(starts[0], "level"), "info");
  EXPECT_EQ(Field(starts[0], "request_id"), "rid-42");
  EXPECT_EQ(Field(starts[0], "tool"), "get_guild_info");
  EXPECT_EQ(Field(starts[0], "endpoint_host"), host);
  EXPECT_EQ(Field(starts[0], "arg_keys"), "[aB guildId]");  // after conversion, sorted
  EXPECT_EQ(Field(starts[0], "message"), "mcp call start");

  EXPECT_EQ(Field(ends[0], "level"), "info");
  EXPECT_EQ(Field(ends[0], "http_status"), "200");
  EXPECT_EQ(Field(ends[0], "ret_code"), "0");
  EXPECT_EQ(Field(ends[0], "err_type"), "<absent>");
  EXPECT_NE(Field(ends[0], "latency_ms"), "<absent>");
  EXPECT_EQ(Field(ends[0], "message"), "mcp call end");

  EXPECT_EQ(Field(ends[1], "level"), "error");
  EXPECT_EQ(Field(ends[1], "err_type"), "api_error");
  EXPECT_EQ(Field(ends[1], "ret_code"), "155");
  EXPECT_EQ(Field(ends[2], "ret_code"), "0");  // the isError path notes no code

  // Field order of a failed end event: error fields first.
  for (const auto& line : LogLines()) {
    if (line.find("\"mcp_call_end\"") == std::string::npos || line.find("err_type") == std::string::npos) continue;
    EXPECT_LT(line.find("\"err_type\""), line.find("\"err\""));
    EXPECT_LT(line.find("\"err\""), line.find("\"event\""));
    EXPECT_LT(line.find("\"ret_code\""), line.find("\"latency_ms\""));
  }
  // No bodies below debug level.
  EXPECT_TRUE(Messages("mcp request body").empty());
}

TEST_F(CallTest, DebugLogRedactsArgumentsAndCutsBodies) {
  core::log::SetLevel(core::log::Level::Debug);
  std::string big(5000, 'z');
  mcp_.OnStructured("t", R"({"v":")" + big + R"("})");
  ASSERT_TRUE(mcp::CallMCP("t", {{"token", "secret-value"}, {"content", "hello"}, {"guild_id", "5"}}).ok());
  core::log::SetLevel(core::log::Level::Info);

  auto args = Messages("mcp args summary (redacted)");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(Field(args[0], "args"), "map[content:<omitted len=5> guildId:5 token:***]");
  for (const auto& line : LogLines()) EXPECT_EQ(line.find("secret-value"), std::string::npos);

  auto req = Messages("mcp request body");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(Field(req[0], "req_body").rfind(R"({"id":1,"jsonrpc":"2.0")", 0), 0u);
  EXPECT_NE(Field(req[0], "req_body").find(R"("token":"***")"), std::string::npos);

  auto resp = Messages("mcp response body");
  ASSERT_EQ(resp.size(), 1u);
  const std::string body = Field(resp[0], "resp_body");
  EXPECT_EQ(body.size(), 4096u + std::string("...<truncated>").size());
  EXPECT_EQ(body.substr(4096), "...<truncated>");
  EXPECT_EQ(Field(resp[0], "http_status"), "200");
}

TEST_F(CallTest, DebugLogMasksUploadKeysInReplies) {
  core::log::SetLevel(core::log::Level::Debug);
  mcp_.OnStructured("apply_media_upload", R"({"ukey":"upload-key-123","uploadIp":"1.2.3.4"})");
  ASSERT_TRUE(mcp::CallMCP("apply_media_upload", {{"guild_id", "5"}}).ok());
  core::log::SetLevel(core::log::Level::Info);

  // The reply carries the key twice: in the structured content and inside
  // the JSON text of its content block.
  for (const auto& line : LogLines()) EXPECT_EQ(line.find("upload-key-123"), std::string::npos) << line;
  auto resp = Messages("mcp response body");
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_NE(Field(resp[0], "resp_body").find(R"("ukey":"***")"), std::string::npos);
  EXPECT_NE(Field(resp[0], "resp_body").find("1.2.3.4"), std::string::npos);
}

}  // namespace

namespace {

// The stand-in as a program: scenario file in, request log out.
TEST(StandInProgram, ServesAScenarioAndLogsRequests) {
  fakes::TempFolder dir;
  effects::Override fx;
  fx.home(dir.path());
  fx.key_store(std::make_shared<keychain::MemoryKeyStore>());
  ASSERT_FALSE(keychain::Set("tok-p"));
  std::string scenario = dir.Write("s.json", R"({"tools": {
      "a": [{"status": 503, "body": "busy"}, {"structured": {"n": 1}}],
      "b": {"error": {"code": -32001, "message": "invalid ticket"}}},
      "fallback": {"result": {"fallback": true}}})");
  std::string url_file = dir.Join("url");
  std::string cmd = std::string(BCLI_FAKE_MCP_SERVER) + " --scenario " + scenario + " --requests " +
                    dir.Join("req.log") + " > " + url_file + " & echo $!";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int pid = 0;
  ASSERT_EQ(fscanf(p, "%d", &pid), 1);
  pclose(p);
  std::string url;
  for (int i = 0; i < 200 && url.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    url = core::TrimSpace(dir.Read("url"));
  }
  ASSERT_FALSE(url.empty());
  fx.config(&platform::Config::mcp_url, url);

  auto first = mcp::CallMCP("a", {});
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().cli()->code, 503);
  auto second = mcp::CallMCP("a", {});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(core::MarshalJSON(*second->find("structuredContent")), R"({"n":1})");
  EXPECT_TRUE(mcp::CallMCP("a", {}).ok());  // the last answer stays
  EXPECT_EQ(mcp::CallMCP("b", {}).error().cli()->type, "auth");
  EXPECT_TRUE(mcp::CallMCP("other", {}).ok());

  kill(pid, SIGTERM);
  std::string log = dir.Read("req.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
  EXPECT_NE(log.find(R"("authorization":"Bearer tok-p")"), std::string::npos) << log;
}

}  // namespace
