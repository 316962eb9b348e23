// Whether the stored sign-in works: one harmless tool call.
#pragma once

#include <string>

#include "core/value.h"

namespace auth {

// Outcome of ProbeTokenMCP. Without a token: not valid, message "未登录"
// and a diagnosis naming the login command, no source. When the call
// failed: not valid, the source, the failure's text, and a diagnosis only
// when it looks like an expired sign-in. Otherwise valid, the source and
// "已登录，服务连通正常。".
struct TokenProbe {
  bool valid = false;
  std::string token_source;  // "" without a token
  std::string message;
  std::string diagnosis;  // "" when there is none
  // {"valid", "tokenSource"?, "message", "diagnosis"?}: empty texts left out.
  core::Object ToJSON() const;
};
TokenProbe ProbeTokenMCP();

}  // namespace auth
