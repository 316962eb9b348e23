// The "manage" domain of the channel service: its command table and its
// registration with the command registry.
#pragma once

namespace core {
struct Domain;
}

namespace kiv::manage {

// The domain record with its groups, command rows and help folder.
core::Domain ManageDomain();

// Registers the domain once at start-up (after the channel service); its
// table is made when a command line first needs it.
void Register();

}  // namespace kiv::manage
