/*
 * Builds the `version` command, which prints the version alone on standard error for people and
 * otherwise writes {"version": ...} through the success envelope.
 */
#include "cmd/version.h"

#include <ostream>

#include "cmd/root.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/io.h"

namespace cmd {

std::unique_ptr<core::cli::Command> NewVersionCommand() {
  auto c = std::make_unique<core::cli::Command>("version", "打印版本号");
  c->run = [](core::cli::Command& self, const std::vector<std::string>&) -> core::Error {
    if (GetRunContext(self).IsHuman()) {
      core::Stderr() << Version() << "\n";
      return core::Error();
    }
    core::Object data;
    data["version"] = Version();
    return core::WriteOk(data);
  };
  return c;
}

}  // namespace cmd
