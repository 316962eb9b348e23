/*
 * Tests the runtime layer in five parts. CallHandler turns thrown exceptions into internal CLI
 * errors and passes normal results through. EndpointScope nests and restores the endpoint context.
 * CommandEndpoint joins a command's own server address with its registered domain's. CheckFlags
 * reports required, pattern and enum failures in two message styles. EffectiveRisk derives a risk
 * from the command group when none is declared.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/registry.h"
#include "mcp/client.h"
#include "runtime/checks.h"
#include "runtime/run.h"

using namespace core;

namespace {

// One handler throws a std::exception subclass, whose what() text follows the internal-error
// prefix. The other throws an int, which carries no text and gets the fixed unknown-exception
// message instead.
TEST(CallHandler, ExceptionsBecomeInternalFailures) {
  struct Case {
    const char* name;
    HandlerFunc handler;
    const char* message;
  } cases[] = {
      {"std exception", [](const Params&) -> HandlerResult { throw std::out_of_range("map::at"); },
       "内部错误: map::at"},
      {"anything else", [](const Params&) -> HandlerResult { throw 42; }, "内部错误: 未知异常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CallHandler has to catch here; an exception escaping it would abort the test binary instead
    // of failing an assertion.
    HandlerResult r = runtime::CallHandler(c.handler, {});
    ASSERT_TRUE(r.err);
    auto rec = AsCLIError(r.err);
    EXPECT_EQ(rec->type, kErrInternal);
    EXPECT_EQ(rec->message, c.message);
    // 5 is the exit code of the internal error type; the shortcut walk tests expect the same
    // status.
    EXPECT_EQ(rec->ExitCode(), 5);
  }
  // Success path: the handler reads "x" with at(), so the params must hold it. Its data comes back
  // unchanged and err stays empty.
  HandlerResult ok = runtime::CallHandler(
      [](const Params& p) {
        return HandlerResult{p.at("x"), std::nullopt, {}};
      },
      {{"x", 7}});
  EXPECT_FALSE(ok.err);
  EXPECT_EQ(ok.data, Value(7));
}

TEST(EndpointScope, NestedCallRestoresTheCallersContext) {
  mcp::EndpointScope outer(
      mcp::EndpointContext{"svc", "outer", "https://cmd.example.com", "https://dom.example.com", "req-1"});
  {
    // The inner context blanks request_id and the next check sees it empty. So a scope replaces
    // the whole context rather than filling gaps from the enclosing one.
    mcp::EndpointScope inner(mcp::EndpointContext{"svc", "inner", "", "", ""});
    EXPECT_EQ(mcp::GetEndpointContext().domain, "inner");
    EXPECT_EQ(mcp::GetEndpointContext().request_id, "");
  }
  // Once the inner scope is destroyed, every field of the outer context is back, including the
  // ones the inner context blanked.
  auto ep = mcp::GetEndpointContext();
  EXPECT_EQ(ep.domain, "outer");
  EXPECT_EQ(ep.command_url, "https://cmd.example.com");
  EXPECT_EQ(ep.request_id, "req-1");
}

TEST(CommandEndpoint, TakesTheCommandsAndTheRegisteredDomainsAddresses) {
  // The registry is process-wide. It is reset before and after so that registrations from other
  // tests cannot answer the domain lookup, and this test's do not leak out.
  ResetRegistryForTest();
  RegisterService({"svc", "", "", "https://svc.example.com"});
  Domain d;
  d.name = "dom";
  d.service = "svc";
  d.mcp_server_url = "https://dom.example.com";
  Register(d);
  CommandDef def;
  def.mcp_server_url = "https://cmd.example.com";
  // command_url comes from the CommandDef and domain_url from the Domain registered as "dom" under
  // "svc". The request id is passed straight through.
  auto ep = runtime::CommandEndpoint("svc", "dom", &def, "r");
  EXPECT_EQ(ep.command_url, "https://cmd.example.com");
  EXPECT_EQ(ep.domain_url, "https://dom.example.com");
  EXPECT_EQ(ep.request_id, "r");
  // An unregistered domain together with a null def yields an empty domain_url rather than an
  // error.
  EXPECT_EQ(runtime::CommandEndpoint("svc", "nope", nullptr, "").domain_url, "");
  ResetRegistryForTest();
}

TEST(CheckFlags, RunnerAndFlowStyles) {
  // guild-id is required and must be an unsigned ID; sort is optional with the allowed values hot
  // and 2; tags is a required string array.
  const std::vector<FlagDef> flags = {
      {"guild-id", "", cli::FlagKind::String, Value(), "频道 ID", true, {}, FlagPattern::UnsignedID},
      {"sort", "", cli::FlagKind::String, Value(), "排序", false, {"hot", "2"}, FlagPattern::None},
      {"tags", "", cli::FlagKind::StringArray, Value(), "标签", true, {}, FlagPattern::None},
  };
  struct Case {
    const char* name;
    // Params are keyed with underscores (guild_id) while the flags use hyphens, and the messages
    // name the hyphenated flag.
    Object params;
    const char* runner;  // "" when it passes
    const char* flow;
  } cases[] = {
      {"missing required",
       {{"tags", List{}}},
       "缺少必填参数 --guild-id（频道 ID），请通过 --guild-id 提供",
       "参数 guild-id 不能为空"},
      {"empty text",
       {{"guild_id", ""}, {"tags", List{}}},
       "缺少必填参数 --guild-id（频道 ID），请通过 --guild-id 提供",
       "参数 guild-id 不能为空"},
      {"null list",
       {{"guild_id", "1"}, {"tags", nullptr}},
       "缺少必填参数 --tags（标签），请通过 --tags 提供",
       "参数 tags 不能为空"},
      {"uint only for the runner",
       {{"guild_id", "abc"}, {"tags", List{}}},
       "参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"abc\"",
       ""},
      {"enum by the %v text",
       {{"guild_id", "1"}, {"tags", List{}}, {"sort", 2.5}},
       "参数 sort 的值 \"2.5\" 不合法，允许的值: hot, 2",
       "参数 sort 的值 \"2.5\" 不合法，允许的值: hot, 2"},
      {"passes", {{"guild_id", "1"}, {"tags", List{}}, {"sort", 2.0}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The runner style gives the longer required-flag text and also checks the ID pattern: "abc"
    // fails here but passes the flow style.
    auto r = runtime::CheckFlags(c.params, flags, runtime::FlagCheckStyle::Runner);
    EXPECT_EQ(r ? r->message : "", c.runner);
    if (r) {
      EXPECT_EQ(r->type, kErrValidation);
    }
    // Flow style checks emptiness and enum values only. The enum case shows both styles compare
    // the formatted value: 2.5 prints "2.5" and is rejected, while 2.0 prints "2" and matches.
    auto f = runtime::CheckFlags(c.params, flags, runtime::FlagCheckStyle::Flow);
    EXPECT_EQ(f ? f->message : "", c.flow);
  }
}

// read and query both map to Read and write maps to Write; any other group, such as shortcut, maps
// to None. A declared risk other than None overrides the group.
TEST(EffectiveRisk, DeclaredElseFromGroup) {
  struct Case {
    const char* group;
    Risk risk;
    Risk want;
  } cases[] = {{"read", Risk::None, Risk::Read},
               {"query", Risk::None, Risk::Read},
               {"write", Risk::None, Risk::Write},
               {"shortcut", Risk::None, Risk::None},
               {"write", Risk::HighRiskWrite, Risk::HighRiskWrite}};
  for (const auto& c : cases) {
    CommandDef d;
    d.group = c.group;
    d.risk = c.risk;
    EXPECT_EQ(runtime::EffectiveRisk(d), c.want) << c.group;
  }
}

}  // namespace
