// Start-up registration of the channel service and its domains.
#pragma once

namespace cmd {

// Registers, in this order: the service "kiv", the domain "manage", the
// domain "feed" (each domain's table is made when a command line first
// needs it). Called once by main before the command tree is built.
void RegisterAll();

}  // namespace cmd
