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

std::shared_mutex g_ctx_mu;
EndpointContext g_ctx;

}  // namespace

void SetEndpointContext(const std::string& service, const std::string& domain,
                        const std::string& command_url, const std::string& domain_url,
                        const std::string& request_id) {
  SetEndpointContext(EndpointContext{service, domain, command_url, domain_url, request_id});
}

void SetEndpointContext(const EndpointContext& ctx) {
  std::unique_lock<std::shared_mutex> lock(g_ctx_mu);
  g_ctx = ctx;
}

EndpointScope::EndpointScope(EndpointContext ctx) {
  std::unique_lock<std::shared_mutex> lock(g_ctx_mu);
  saved_ = std::exchange(g_ctx, std::move(ctx));
}

EndpointScope::~EndpointScope() { SetEndpointContext(saved_); }

EndpointContext GetEndpointContext() {
  std::shared_lock<std::shared_mutex> lock(g_ctx_mu);
  return g_ctx;
}

std::string ResolveServerURL() {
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
  return core::Format("mivo_env_front=%s; mivo_env_back=%s", {"test", sel});
}

std::string EnvCookie() {
  return BuildEnvCookie(platform::GetConfig()->mcp_env);
}

}  // namespace mcp
