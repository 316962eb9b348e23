// Tool calls to the channel service's MCP server: one JSON-RPC "tools/call"
// POST per call with the user's bearer token. On success the tool's whole
// "result" object comes back; every failure is one classified CLIError
// (type, message, hint, code). Each call writes "mcp_call_start" and
// "mcp_call_end" to the command log.
//
//   auto r = mcp::CallMCP("get_guild_info", {{"guild_id", "123"}});
//   if (!r.ok()) return {{}, {}, r.error()};
//   const core::Value& result = *r;   // an Object
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "core/value.h"

namespace mcp {

// The tool-call interface. Call converts the argument keys to camelCase;
// CallRaw sends them as given.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual core::Result<core::Value> Call(const std::string& tool, const core::Object& args) = 0;
  virtual core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) = 0;
};

// The real client (HTTP).
std::shared_ptr<Caller> NewHTTPCaller();
// The process-wide caller (the HTTP client unless a test installed another,
// see src/effects/).
std::shared_ptr<Caller> DefaultCaller();

// DefaultCaller()->Call / CallRaw.
core::Result<core::Value> CallMCP(const std::string& tool, const core::Object& args);
core::Result<core::Value> CallMCPRaw(const std::string& tool, const core::Object& args);

// The command being run, for the server address and the call log.
struct EndpointContext {
  std::string service;
  std::string domain;
  std::string command_url;
  std::string domain_url;
  std::string request_id;
};
// The endpoint context in force (empty outside every EndpointScope).
EndpointContext GetEndpointContext();

// The one way to aim tool calls at a service: sets the endpoint context
// while it lives and puts the one it replaced back afterwards. The runner
// opens one for the command it runs, a flow for each step, a shortcut for
// each handler it calls, so a command run from inside another leaves the
// caller's context as it was and nothing stays set after it.
class EndpointScope {
 public:
  explicit EndpointScope(EndpointContext ctx);
  ~EndpointScope();
  EndpointScope(const EndpointScope&) = delete;
  EndpointScope& operator=(const EndpointScope&) = delete;

 private:
  EndpointContext saved_;
};

// The context aimed at the first registered service alone (no domain,
// address or request id), for calls made outside a command's run (the
// sign-in probe, doctor); the context in force when none is registered.
EndpointContext FirstServiceEndpoint();

// Server address of the next call: $MIVO_ORBIX_MCP_URL (trimmed), the
// build-time override, the command's, the domain's, the service's, or "".
std::string ResolveServerURL();

// Cookie for a service environment selector: "" for a blank selector, else
// "mivo_env_front=test; mivo_env_back=<selector>" (selector trimmed).
std::string BuildEnvCookie(const std::string& env);
// BuildEnvCookie of $MIVO_ORBIX_MCP_ENV.
std::string EnvCookie();

// Key conversion of Call: snake_case keys to camelCase, except the direct
// members "guild_id", "channel_id", "group_id", "channel_type" of objects
// under "sign", and a top-level "client_content" (copied whole).
core::Object ToCamelKeys(const core::Object& args);
std::string SnakeToCamel(const std::string& key);

}  // namespace mcp
