/*
 * Checks that RegisterService adds the "kiv" service with its description, no long help, and an
 * MCP URL built from the build's host. The registry is reset before and after.
 */
#include <gtest/gtest.h>

#include "channel/register.h"
#include "core/build_config.h"
#include "core/registry.h"

TEST(ChannelService, RegistersWithItsEndpoint) {
  core::ResetRegistryForTest();
  channel::RegisterService();
  const core::ServiceDef* s = core::GetService("kiv");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->description, "Brivant频道管理 (帖子、成员、设置等)");
  EXPECT_EQ(s->long_help, "");
  EXPECT_EQ(s->mcp_server_url, std::string("https://") + build::kMCPHost + "/mcp_gateway/open_platform_agent_mcp/mcp");
  EXPECT_EQ(core::GetServiceMCPURL("kiv"), s->mcp_server_url);
  core::ResetRegistryForTest();
}
