// `version`: the program's version, alone on a line (people) or as
// {"version": ...} in the success envelope (JSON).
#pragma once

#include <memory>

namespace core::cli {
class Command;
}

namespace cmd {

std::unique_ptr<core::cli::Command> NewVersionCommand();

}  // namespace cmd
