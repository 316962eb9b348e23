/*
 * Scripts answers per tool name and records every call for handler tests. Registering a tool again
 * replaces its answer. Call and CallRaw differ only in the raw flag they record.
 */
#include "support/scripted_caller.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace testsupport {

void ScriptedCaller::OnStructured(const std::string& tool, const std::string& json) {
  // The JSON is wrapped as the "structuredContent" of a result object.
  answers_.insert_or_assign(tool, core::Value(core::Object{{"structuredContent", J(json)}}));
}

void ScriptedCaller::OnResult(const std::string& tool, const std::string& json) {
  answers_.insert_or_assign(tool, J(json));
}

void ScriptedCaller::OnError(const std::string& tool, const core::Error& err) {
  answers_.insert_or_assign(tool, core::Result<core::Value>(err));
}

core::Result<core::Value> ScriptedCaller::Answer(const std::string& tool, const core::Object& args, bool raw) {
  // The call is recorded before the lookup, so calls to unscripted tools show up in calls as well.
  calls.push_back({tool, args, raw});
  auto it = answers_.find(tool);
  // An unscripted tool answers an API error naming it rather than failing the test outright.
  if (it == answers_.end()) return core::APIError("unknown tool: " + tool);
  return it->second;
}

core::Result<core::Value> ScriptedCaller::Call(const std::string& tool, const core::Object& args) {
  return Answer(tool, args, false);
}

core::Result<core::Value> ScriptedCaller::CallRaw(const std::string& tool, const core::Object& args) {
  return Answer(tool, args, true);
}

// caller_ is declared before fx_, so it exists when fx_ installs it and outlives fx_'s teardown.
CallerScope::CallerScope() : caller_(std::make_shared<ScriptedCaller>()) { fx_.caller(caller_); }

core::Value J(const std::string& json) {
  auto v = core::ParseJSON(json);
  EXPECT_TRUE(v.ok()) << json;
  // After a failed parse the test is already marked failed; a null value is returned so it can
  // continue.
  return v.ok() ? *v : core::Value();
}

std::string Dump(const core::Value& v) { return core::MarshalJSON(v); }

std::string ErrText(const core::HandlerResult& r) {
  auto c = core::AsCLIError(r.err);
  return c ? c->type + ": " + c->message : "";
}

}  // namespace testsupport
