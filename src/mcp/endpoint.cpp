// The endpoint context of the running command and the server address.
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/build_config.h"
#include "core/format.h"
#include "core/registry.h"
#include "mcp/client.h"
#include "platform/config.h"

namespace mcp {
namespace {

// Calls to GetEndpointContext share the lock; scopes take it exclusively to swap the context.
std::shared_mutex g_ctx_mu;
EndpointContext g_ctx;

}  // namespace

EndpointScope::EndpointScope(EndpointContext ctx) {
  std::unique_lock<std::shared_mutex> lock(g_ctx_mu);
  // Each scope restores exactly the context it replaced, so nested scopes leave the right context
  // in place only when they end in the reverse order of opening.
  saved_ = std::exchange(g_ctx, std::move(ctx));
}

EndpointScope::~EndpointScope() {
  std::unique_lock<std::shared_mutex> lock(g_ctx_mu);
  g_ctx = std::move(saved_);
}

EndpointContext GetEndpointContext() {
  std::shared_lock<std::shared_mutex> lock(g_ctx_mu);
  return g_ctx;
}

EndpointContext FirstServiceEndpoint() {
  auto services = core::AllServices();
  // When no service is registered, the current context is returned unchanged.
  if (services.empty()) return GetEndpointContext();
  EndpointContext ctx;
  ctx.service = services.front().name;
  return ctx;
}

std::string ResolveServerURL() {
  // Order of precedence: the trimmed config mcp_url, a non-empty build override, the command URL,
  // the domain URL, and finally the service's registered URL.
  if (std::string env = core::TrimSpace(platform::GetConfig()->mcp_url); !env.empty()) return env;
  if (build::kMCPURLOverride[0] != '\0') return build::kMCPURLOverride;
  const EndpointContext ctx = GetEndpointContext();
  if (!ctx.command_url.empty()) return ctx.command_url;
  if (!ctx.domain_url.empty()) return ctx.domain_url;
  if (!ctx.service.empty()) return core::GetServiceMCPURL(ctx.service);
  return "";
}

std::string BuildEnvCookie(const std::string& env) {
  const std::string sel = core::TrimSpace(env);
  if (sel.empty()) return "";
  // The front selector is always "test"; only the back selector comes from the trimmed argument.
  return core::Format("mivo_env_front=%s; mivo_env_back=%s", {"test", sel});
}

std::string EnvCookie() { return BuildEnvCookie(platform::GetConfig()->mcp_env); }

}  // namespace mcp
