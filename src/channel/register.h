// The channel service "kiv" and its MCP endpoint.
#pragma once

#include <string>

namespace channel {

inline constexpr const char* kServiceName = "kiv";
inline constexpr const char* kServiceDescription = "Brivant频道管理 (帖子、成员、设置等)";
inline constexpr const char* kMCPPath = "/mcp_gateway/open_platform_agent_mcp/mcp";

// Default MCP endpoint: "https://" + the build's gateway host + kMCPPath.
std::string ChannelServiceURL();

// Registers the channel service with the registry; call once at start-up
// before the manage and feed domains register.
void RegisterService();

}  // namespace channel
