// Shared set-up of the sign-in tests: a private HOME, an in-memory
// credential store, the loopback gateway stand-in, a tool-call stand-in and
// a clock that never really sleeps.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/gateway.h"
#include "core/error.h"
#include "effects/effects.h"
#include "fakes/signin_gateway.h"
#include "keychain/memory_store.h"
#include "mcp/client.h"
#include "support/fake_clock.h"
#include "support/fake_processes.h"

namespace authtest {

// Answers every tool call with a fixed outcome and records the calls.
class StubCaller : public mcp::Caller {
 public:
  struct Seen {
    std::string tool;
    core::Object args;
    bool raw;
    mcp::EndpointContext endpoint;  // in force during the call
  };
  core::Error fail;  // set: every call fails with it
  std::vector<Seen> calls;

  core::Result<core::Value> Call(const std::string& tool, const core::Object& args) override {
    calls.push_back({tool, args, false, mcp::GetEndpointContext()});
    if (fail) return fail;
    return core::Value(core::Object{{"structuredContent", core::Object{}}});
  }
  core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) override {
    calls.push_back({tool, args, true, mcp::GetEndpointContext()});
    if (fail) return fail;
    return core::Value(core::Object{});
  }
};

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bcli-login-XXXXXX";
    home_ = mkdtemp(tmpl);
    fx_.home(home_);
    for (auto field : {&platform::Config::dotenv, &platform::Config::mcp_env, &platform::Config::mcp_url})
      fx_.config(field, "");
    fx_.config(&platform::Config::signin_origin, gateway_.Origin());
    store_ = std::make_shared<keychain::MemoryKeyStore>();
    caller_ = std::make_shared<StubCaller>();
    // mcporter is never run: the token sources stay local.
    fx_.key_store(store_).caller(caller_).clock(clock_).sleeper(clock_).processes(procs_);
  }

  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string DataPath(const std::string& name) const { return home_ + "/.mivocli/" + name; }

  std::string home_;
  fakes::SignInGateway gateway_;
  testsupport::FakeClock clock_;
  testsupport::FakeProcesses procs_;
  std::shared_ptr<keychain::MemoryKeyStore> store_;
  std::shared_ptr<StubCaller> caller_;
  effects::Override fx_;
};

}  // namespace authtest
