// The root command: the program's identity, start-up of the command tree,
// the global flags, the root pre-run, the argument checks and the help
// pages, and the last-chance report of an error no command has reported.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "ui/context.h"

namespace cmd {

// The program's identity, fixed at build time.
struct BrandInfo {
  std::string name;
  std::string display_name;
  std::string long_help;  // title, an empty line, description
  std::string title;
  std::string description;
  std::string usage_line;
  std::string schema_usage_line;
  std::vector<std::string> examples;
  bool flat_domains = true;
};
const BrandInfo& Brand();

// Version text of the version command, run contexts, log lines and the
// notification hint (initially "dev"); SetVersion also sets CLIVersion.
void SetVersion(std::string v);
std::string Version();

// The global flags of the current root command.
struct GlobalFlags {
  bool json = false;
  bool dry_run = false;
  bool yes = false;
  bool verbose = false;
  std::string log_level;
};
GlobalFlags Globals();

// The run context the root's pre-run kept for the run; a new automatic one
// when there is none (runtime::GetRunContext).
ui::RunContext GetRunContext(core::cli::Command& c);

// Builds the whole command tree (registry first: see RegisterAll). The root
// stays valid until the next call.
std::unique_ptr<core::cli::Command> NewRootCommand();
// The part of the tree a command line runs through: the root with the one
// domain (and its one command) or utility command the line names; the whole
// tree when the line asks for help, completion or schema, or names no
// known command, so every command is listed or suggested.
std::unique_ptr<core::cli::Command> NewRootCommandFor(const std::vector<std::string>& args);

// Opens the command log, builds the tree, adds the argument checks, runs the
// command line (without the program name) and returns the error that
// decides the exit status (reported already, or reported here).
core::Error Execute(const std::vector<std::string>& args);

// Reports an error that no command has reported and returns its sentinel:
// the error envelope when JSON was asked for (the flag, or a raw "-j",
// "--json" or "--json=..." before "--", or `json` set), else the human
// error lines.
core::Error RenderUsageError(const core::Error& err, const std::vector<std::string>& args, bool json = false);

// Runs `body` (the program's registration and Execute); an exception that
// escapes it is reported as an internal error (type "internal", exit 5) the
// way RenderUsageError reports, instead of ending the process. Once the
// command's pre-run has chosen JSON output (standard output not a terminal
// included) the report is the error envelope, and stays one envelope even
// when reporting it runs out of memory.
core::Error RunGuarded(const std::function<core::Error()>& body, const std::vector<std::string>& args);

// The root's help page.
std::string RootHelpText(core::cli::Command& root);

// The default argument checks for every command below the root.
void ApplyDefaultArgsValidators(core::cli::Command& root);

// MIVOCLI_LOG_LEVEL trimmed and lower-cased.
std::string EnvLogLevel();
// --log-level (trimmed, lower case), else "debug" for --verbose, else
// EnvLogLevel, else "info".
std::string ResolveLogLevel(const std::string& flag_level, bool verbose, const std::string& env_level);

}  // namespace cmd
