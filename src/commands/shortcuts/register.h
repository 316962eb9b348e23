// The shortcut commands stand above the domains whose handlers they chain:
// their rows join the "shortcut" group of the manage and feed tables, and
// the two domains are registered here, complete.
#pragma once

namespace core {
struct Domain;
}

namespace commands::shortcuts {

// The manage domain's record with search-and-join as its last row.
core::Domain ManageDomain();
// The feed domain's record with its five shortcut rows last.
core::Domain FeedDomain();

// Registers the manage and then the feed domain once at start-up (after
// the channel service); each table is made when a command line first
// needs it.
void Register();

}  // namespace commands::shortcuts
