// Small pieces shared by the feed handlers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "channel/convert.h"
#include "core/handler_fail.h"
#include "core/registry.h"
#include "mcp/client.h"

namespace commands::feed {

using core::Fail;

// One tool call's reply: the structured content of the result (the whole
// result when it has none), or the call's error unchanged.
inline core::Result<core::Value> CallReply(const char* tool, const core::Object& args, bool raw = false) {
  auto result = raw ? mcp::CallMCPRaw(tool, args) : mcp::CallMCP(tool, args);
  if (!result.ok()) return result.error();
  return core::Value(channel::GetStructuredContent(*result));
}

inline core::HandlerResult Answer(core::Value data, core::DisplayHint hint) {
  return {std::move(data), std::move(hint), core::Error()};
}

inline core::DisplayHint MessageHint(std::string summary) {
  core::DisplayHint h;
  h.layout = "message";
  h.summary = std::move(summary);
  return h;
}

// True only for the truth value true under `key`.
inline bool IsTrue(const core::Value& m, std::string_view key) {
  const core::Value* v = m.find(key);
  return v && v->is_bool() && v->as_bool();
}

// The last of `keys` holding a truth value decides; `def` when none does.
inline bool LastBool(const core::Value& m, std::initializer_list<std::string_view> keys, bool def) {
  for (auto key : keys) {
    const core::Value* v = m.find(key);
    if (v && v->is_bool()) def = v->as_bool();
  }
  return def;
}

}  // namespace commands::feed
