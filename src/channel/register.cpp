/*
 * Builds the channel service's endpoint from the build's gateway host and registers the service
 * under it.
 */
#include "channel/register.h"

#include <string_view>

#include "core/build_config.h"
#include "core/registry.h"

namespace channel {

// An empty host fails the build rather than producing an unusable URL.
static_assert(!std::string_view(build::kMCPHost).empty(), "BCLI_MCP_HOST must name the MCP gateway host");

std::string ChannelServiceURL() { return std::string("https://") + build::kMCPHost + kMCPPath; }

void RegisterService() {
  core::RegisterService(core::ServiceDef{kServiceName, kServiceDescription, "", ChannelServiceURL()});
}

}  // namespace channel
