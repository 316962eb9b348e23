// Pieces shared by the login commands' source files.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace core::cli {
class Command;
}

namespace cmd {

// `login logout`.
core::Error RunLogout(core::cli::Command& c, const std::vector<std::string>& args);

}  // namespace cmd
