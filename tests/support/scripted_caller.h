// A scripted stand-in for the process-wide tool caller, for handler tests:
// answers by tool name and records every call.
//
//   testsupport::CallerScope mcp;            // installed until scope end
//   mcp->OnStructured("get_x", R"({"a":1})");
//   auto r = Handler({{"id", "1"}});
//   mcp->calls[0].args                        // what the handler sent
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"
#include "effects/effects.h"
#include "mcp/client.h"

namespace testsupport {

struct RecordedCall {
  std::string tool;
  core::Object args;  // as the handler built them (keys not converted)
  bool raw = false;   // CallMCPRaw
};

class ScriptedCaller : public mcp::Caller {
 public:
  // A result whose "structuredContent" is the given JSON.
  void OnStructured(const std::string& tool, const std::string& json);
  // A whole tool result (JSON).
  void OnResult(const std::string& tool, const std::string& json);
  void OnError(const std::string& tool, const core::Error& err);

  core::Result<core::Value> Call(const std::string& tool, const core::Object& args) override;
  core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) override;

  std::vector<RecordedCall> calls;

 private:
  core::Result<core::Value> Answer(const std::string& tool, const core::Object& args, bool raw);
  std::map<std::string, core::Result<core::Value>> answers_;
};

// Installs a ScriptedCaller as the default caller for the test's lifetime.
class CallerScope {
 public:
  CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;
  ScriptedCaller& operator*() { return *caller_; }
  ScriptedCaller* operator->() { return caller_.get(); }

 private:
  std::shared_ptr<ScriptedCaller> caller_;
  effects::Override fx_;
};

// Parses JSON text (test data) into a value; fails the test on bad JSON.
core::Value J(const std::string& json);
// Compact JSON of a value, keys sorted.
std::string Dump(const core::Value& v);
// "type: message" of a handler's error, "" when it succeeded.
std::string ErrText(const core::HandlerResult& r);

}  // namespace testsupport
