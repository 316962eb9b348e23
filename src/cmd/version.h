// `version`: the program's version, alone on a line (people) or as
// {"version": ...} in the success envelope (JSON).
#pragma once

namespace core::cli {
class Command;
}

namespace cmd {

core::cli::Command* NewVersionCommand();

}  // namespace cmd
