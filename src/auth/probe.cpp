/*
 * Checks whether the stored sign-in works by resolving a token and, when there is one, making a
 * single get_user_info call against the probe endpoint. The outcome becomes a TokenProbe. Only a
 * failed call is classified further, and only failures that look like sign-in problems get the
 * hint to log in again.
 */
#include "auth/probe.h"

#include "core/format.h"
#include "core/identity.h"
#include "mcp/classify.h"
#include "mcp/client.h"
#include "token/token.h"

namespace auth {

namespace {

// The probe's endpoint: the one in force when a command named a service or
// an address, else the first registered service's.
mcp::EndpointContext ProbeEndpoint() {
  mcp::EndpointContext ctx = mcp::GetEndpointContext();
  // Any one of the three fields being set means a command already chose a target. Only when all
  // are empty does the probe fall back to the first registered service.
  if (!ctx.service.empty() || !ctx.command_url.empty() || !ctx.domain_url.empty()) return ctx;
  return mcp::FirstServiceEndpoint();
}

}  // namespace

core::Object TokenProbe::ToJSON() const {
  core::Object out{{"valid", valid}, {"message", message}};
  if (!token_source.empty()) out["tokenSource"] = token_source;
  if (!diagnosis.empty()) out["diagnosis"] = diagnosis;
  return out;
}

TokenProbe ProbeTokenMCP() {
  auto resolved = token::Resolve();
  if (!resolved.ok() || resolved->token.empty()) {
    return TokenProbe{false, "", "未登录", core::Format("请执行 `%s` 登录", {core::CLICommand({"login"})})};
  }
  mcp::EndpointScope endpoint(ProbeEndpoint());
  auto r = mcp::CallMCP("get_user_info", core::Object{{"msg_filter", core::Object{{"uint32_nick_name", 1}}}});
  if (r.ok()) return TokenProbe{true, resolved->source, "已登录，服务连通正常。", ""};
  TokenProbe out{false, resolved->source, r.error().message(), ""};
  // Failure texts the classifier does not take for token auth failures leave the diagnosis empty,
  // so the message alone is shown.
  if (mcp::IsLikelyTokenAuthFailure(out.message)) {
    out.diagnosis = core::Format("登录可能已过期，请执行 `%s` 重新登录", {core::CLICommand({"login"})});
  }
  return out;
}

}  // namespace auth
