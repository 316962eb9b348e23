// The "manage" domain of the channel service: its command table and its
// registration with the command registry.
#pragma once

namespace core {
struct Domain;
}

namespace commands::manage {

// The domain record with its groups, command rows and help folder (the
// shortcut rows are added by commands/shortcuts, which registers it).
core::Domain ManageDomain();

}  // namespace commands::manage
