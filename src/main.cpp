// Entry point: registers the service and its domains, runs the command line
// and exits with the status of the outcome.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/register_all.h"
#include "cmd/root.h"
#include "core/build_config.h"
#include "core/error.h"
#include "core/io.h"
#include "effects/effects.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  effects::Install(effects::System());
  core::Error err = cmd::RunGuarded(
      [&] {
        cmd::SetVersion(build::kVersion);
        cmd::RegisterAll();
        return cmd::Execute(args);
      },
      args);
  core::Stdout().flush();
  core::Stderr().flush();
  if (!err) return 0;
  int code = core::ExitCodeFromError(err);
  return code >= 0 ? code : 1;
}
