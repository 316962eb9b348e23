// A small registry of test commands for the flow tests, a temporary HOME
// for the session files and helpers that write flow files and read answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/registry.h"
#include "flow/engine.h"
#include "flow/session.h"
#include "mcp/client.h"
#include "support/temp_home.h"

namespace flowtest {

using namespace core;

// Everything not given defaults to: not required, no allowed values, no pattern, string type;
// allowed becomes enum_values.
inline FlagDef Flag(std::string name, bool required = false, std::vector<std::string> allowed = {},
                    FlagPattern pattern = FlagPattern::None, cli::FlagKind type = cli::FlagKind::String) {
  FlagDef f;
  f.name = std::move(name);
  f.type = type;
  f.required = required;
  f.enum_values = std::move(allowed);
  f.pattern = pattern;
  return f;
}

// What the handlers saw.
struct Calls {
  // Grows by one entry per handler call, in call order, alongside endpoints, so index i of both
  // describes the same call.
  std::vector<std::pair<std::string, Object>> seen;  // command, params
  std::vector<mcp::EndpointContext> endpoints;
  size_t Count(const std::string& cmd) const {
    size_t n = 0;
    for (const auto& s : seen) n += s.first == cmd;
    return n;
  }
};

// Each call is logged before body runs, so calls that throw or fail are recorded too. Captures the
// Calls pointer, which must outlive the registered handler; FlowTest owns both and resets the
// registry in TearDown.
inline HandlerFunc Recording(Calls* calls, std::string name, std::function<HandlerResult(const Params&)> body) {
  return [calls, name, body](const Params& p) {
    calls->seen.emplace_back(name, p);
    calls->endpoints.push_back(mcp::GetEndpointContext());
    return body(p);
  };
}

// A successful result: the value, std::nullopt for the second member and no error.
inline HandlerResult Data(Value v) { return HandlerResult{std::move(v), std::nullopt, {}}; }

inline CommandDef Cmd(Calls* calls, std::string use, std::string group, std::vector<FlagDef> flags,
                      std::function<HandlerResult(const Params&)> body, Risk risk = Risk::None) {
  CommandDef c;
  c.use = use;
  c.group = std::move(group);
  c.risk = risk;
  c.flags = std::move(flags);
  // use was copied into c.use above before being moved here, so both keep the text.
  c.handler = Recording(calls, std::move(use), std::move(body));
  return c;
}

// Service "svc" with the domain "dom" (and "other" of service "svc2").
inline void RegisterTestDomain(Calls* calls) {
  // Clears earlier registrations so each test starts from the same registry; the binary name app
  // is what appears in the resume commands.
  ResetRegistryForTest();
  SetBinaryName("app");
  RegisterService({"svc", "", "", "https://svc.example.com/mcp"});
  RegisterService({"svc2", "", "", "https://svc2.example.com/mcp"});
  Domain d;
  d.name = "dom";
  d.service = "svc";
  d.mcp_server_url = "https://dom.example.com/mcp";
  d.commands = {
      Cmd(calls, "list", "read", {Flag("guild-id")},
          [](const Params&) {
            return Data(
                Object{{"items", List{Object{{"id", "a"}}, Value(5), Object{{"id", "b"}}}}, {"count", int64_t{2}}});
          }),
      Cmd(calls, "echo", "read",
          {Flag("guild-id", true), Flag("sort", false, {"hot", "new"}),
           Flag("tags", true, {}, FlagPattern::None, cli::FlagKind::StringArray),
           Flag("num", false, {}, FlagPattern::UnsignedID)},
          [](const Params& p) {
            return Data(Object{{"got", p}});
          }),
      Cmd(calls, "raw", "read", {},
          [](const Params&) {
            return Data(List{Value(1), Value(2)});
          }),
      Cmd(calls, "none", "read", {}, [](const Params&) { return Data(Value()); }),
      Cmd(calls, "write", "write", {},
          [](const Params&) {
            return Data(Object{{"written", true}});
          }),
      Cmd(
          calls, "del", "write", {Flag("id")},
          [](const Params& p) {
            return Data(Object{{"deleted", p.count("id") ? p.at("id") : Value()}});
          },
          Risk::HighRiskWrite),
      Cmd(calls, "enrich", "read", {Flag("id", true)},
          [](const Params& p) {
            if (p.at("id") == Value("bad"))
              return HandlerResult{{}, std::nullopt, APIError("no such item").WithCode(7)};
            return Data(Object{{"detail", "d-" + p.at("id").as_string()}});
          }),
      Cmd(calls, "fail", "read", {},
          [](const Params&) {
            return HandlerResult{{}, std::nullopt, APIError("service text").WithCode(22006).WithHint("h")};
          }),
      Cmd(calls, "boom", "read", {}, [](const Params&) -> HandlerResult { throw std::runtime_error("boom"); }),
  };
  // Index 7 is fail in the list above, so its code 22006 maps to the message StepFailures expects;
  // reordering the list breaks this.
  d.commands[7].errors = {{22006, "映射后的消息", "映射后的提示"}};
  CommandDef shortcut;
  shortcut.use = "quick";
  shortcut.group = "shortcut";
  shortcut.flags = {Flag("keyword", true)};
  // quick has group shortcut and a run function but no handler; StepFailures expects a flow to
  // refuse it once its required keyword is set.
  shortcut.run = [](cli::Command&, const std::vector<std::string>&) { return Error(); };
  d.commands.push_back(shortcut);
  // Only echo gets a command-level URL, which its handler sees as command_url.
  d.commands[1].mcp_server_url = "https://echo.example.com/mcp";
  Register(d);
  Domain other;
  other.name = "other";
  other.service = "svc2";
  Register(other);
}

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestDomain(&calls_); }
  void TearDown() override { ResetRegistryForTest(); }

  // Writes a flow file below HOME and returns its path.
  std::string WriteFlow(const std::string& yaml, const std::string& name = "f.yaml") {
    // Every Start writes f.yaml at the same path, replacing the previous flow file.
    std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << yaml;
    return path;
  }
  flow::Engine Start(const std::string& yaml, const Object& inputs = {}) {
    std::string path = WriteFlow(yaml);
    auto def = flow::LoadFile(path);
    // A flow that fails to load throws, failing the test with the loader's message.
    if (!def.ok()) throw std::runtime_error(def.error().message());
    return flow::NewEngine(*def, path, inputs);
  }
  // Session files are named by flow id under the flows directory.
  std::string SessionPath(const std::string& id) const { return flow::FlowsDir() + "/" + id + ".json"; }
  bool HasSession(const std::string& id) const { return std::filesystem::exists(SessionPath(id)); }

  Calls calls_;
  testsupport::TempHome home_;
};

// The outcome as the flow commands answer it: the data JSON of a response
// or a failed step, or "error: <message>".
inline std::string Answer(const flow::Outcome& o) {
  // A response and a step error both answer as flow-response JSON; any other outcome is an Error
  // shown as text.
  if (const auto* r = std::get_if<flow::FlowResponse>(&o)) return MarshalJSON(r->ToValue());
  if (const auto* s = std::get_if<flow::StepError>(&o)) return MarshalJSON(s->ToFlowResponse().ToValue());
  return "error: " + std::get<Error>(o).message();
}

}  // namespace flowtest
