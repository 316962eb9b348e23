// Whether the stored sign-in works: one harmless tool call.
#pragma once

#include "core/value.h"

namespace auth {

// Routes tool calls to the first registered service when no command has
// set an endpoint context yet.
void EnsureEndpointContext();

// {"valid": false, "message": "未登录", "diagnosis": ...} without a token;
// {"valid": false, "tokenSource", "message", "diagnosis"?} when the call
// failed (diagnosis only when the failure looks like an expired sign-in);
// {"valid": true, "tokenSource", "message": "已登录，服务连通正常。"}.
core::Object ProbeTokenMCP();

}  // namespace auth
