#include "auth/probe.h"

#include "core/format.h"
#include "core/registry.h"
#include "mcp/classify.h"
#include "mcp/client.h"
#include "token/token.h"

namespace auth {

void EnsureEndpointContext() {
  mcp::EndpointContext ctx = mcp::GetEndpointContext();
  if (!ctx.service.empty() || !ctx.command_url.empty() || !ctx.domain_url.empty()) return;
  auto services = core::AllServices();
  if (services.empty()) return;
  mcp::SetEndpointContext(services.front().name, "", "", "", "");
}

core::Object ProbeTokenMCP() {
  auto resolved = token::Resolve();
  if (!resolved.ok() || resolved->token.empty()) {
    return core::Object{{"valid", false},
                        {"message", "未登录"},
                        {"diagnosis", core::Format("请执行 `%s` 登录", {core::CLICommand({"login"})})}};
  }
  EnsureEndpointContext();
  auto r = mcp::CallMCP("get_user_info", core::Object{{"msg_filter", core::Object{{"uint32_nick_name", 1}}}});
  if (r.ok()) {
    return core::Object{{"valid", true}, {"tokenSource", resolved->source}, {"message", "已登录，服务连通正常。"}};
  }
  std::string text = r.error().message();
  core::Object out{{"valid", false}, {"tokenSource", resolved->source}, {"message", text}};
  if (mcp::IsLikelyTokenAuthFailure(text)) {
    out["diagnosis"] = core::Format("登录可能已过期，请执行 `%s` 重新登录", {core::CLICommand({"login"})});
  }
  return out;
}

}  // namespace auth
