// Start-up registration of the channel service and its domains.
#pragma once

namespace cmd {

// Registers, in this order: the service "kiv", the domain "manage", the
// domain "feed". Called once by main before the command tree is built.
void RegisterAll();

}  // namespace cmd
