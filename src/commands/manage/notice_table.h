// The notification rows of the "manage" table: each binds a command to its
// handler in the notices module.
#pragma once

#include <vector>

#include "core/registry.h"

namespace commands::manage {

// notices-on ... notify-daemon, in table order.
std::vector<core::CommandDef> NoticeRows();

}  // namespace commands::manage
