// Registry of services, domains and command definitions and the builder
// that turns a registered domain into its command subtree. The program's
// name, version and layout are in core/identity.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cli.h"
#include "core/display_hint.h"
#include "core/error.h"
#include "core/identity.h"
#include "core/value.h"

namespace core {

// The parameter map every handler receives.
using Params = Object;

struct HandlerResult {
  Value data;
  std::optional<DisplayHint> hint;
  Error err;
};

// A command's business work: parameter map in; data, display hint, error out.
using HandlerFunc = std::function<HandlerResult(const Params&)>;
// Runs a handler command (the dual-mode runner).
using DualModeRunner = std::function<Error(cli::Command&, const HandlerFunc&)>;

// A flag's value type is the parser's own flag kind (cli::FlagKind).
// A further check on a text flag's value.
enum class FlagPattern {
  None,
  UnsignedID,  // a plain unsigned decimal number
};

// A command's risk class; None takes it from the command's group
// (runtime::EffectiveRisk).
enum class Risk { None, Read, Write, HighRiskWrite };

// The texts schema and every other listing show: "string", "int", "bool",
// "string_array"; "uint" (empty for None); "read", "write",
// "high-risk-write" (empty for None).
std::string_view SchemaText(cli::FlagKind type);
std::string_view SchemaText(FlagPattern pattern);
std::string_view SchemaText(Risk risk);

struct FlagDef {
  std::string name;        // without dashes, kebab case
  std::string short_name;  // one letter or empty
  cli::FlagKind type = cli::FlagKind::String;
  Value def;  // default shown in help and by schema
  std::string desc;
  bool required = false;
  std::vector<std::string> enum_values;
  FlagPattern pattern = FlagPattern::None;
};

struct ErrorDef {
  int64_t code = 0;
  std::string message;
  std::string hint;  // empty: no hint
};

struct CommandDef {
  std::string use;
  std::string short_help;
  std::string long_help;  // empty: from the help file
  std::string example;    // empty: from the help file
  std::string group;
  Risk risk = Risk::None;
  bool hidden = false;
  std::string mcp_server_url;
  std::vector<FlagDef> flags;
  std::vector<ErrorDef> errors;
  HandlerFunc handler;
  RunFunc run;  // when set, runs instead of the runner
};

struct ServiceDef {
  std::string name;
  std::string description;
  std::string long_help;
  std::string mcp_server_url;
};

struct Domain {
  std::string name;
  std::string description;
  std::string service;
  std::string mcp_server_url;
  std::vector<GroupDef> groups;
  std::vector<CommandDef> commands;
  // Embedded folder of the domain's help files, e.g. "commands/manage/helptext";
  // empty when the domain has none.
  std::string help_dir;
  // Optional: builds the whole subtree itself.
  std::function<std::unique_ptr<cli::Command>()> build_cmd;
};

// Registration (start-up only). A service without endpoint or a duplicate
// name is not registered; the first such fault of the built-in tables (and
// a command naming an undeclared group, found by BuildCommand) is kept for
// TableError, which start-up reports before running anything.
void RegisterService(ServiceDef s);
void Register(Domain d);
// Registers the domain `name` by the function that makes its table, which
// runs the first time the domain is looked up (Get, All), so a command line
// that does not need the domain never builds its table. The table it makes
// is named `name`.
void Register(std::string name, Domain (*make)());
// The first fault found in the built-in tables; no error when there is none.
Error TableError();

// Lookups; the lists are sorted by name. The pointers stay valid for the
// life of the process (the registry is never shrunk). Get and All make the
// tables of the domains they return that are not made yet.
std::vector<ServiceDef> AllServices();
std::vector<Domain> All();
const ServiceDef* GetService(std::string_view name);
std::string GetServiceMCPURL(std::string_view name);
const Domain* Get(std::string_view name);

// The domain's command subtree; every command runs `runner` with its handler
// unless its definition has its own run function. When `only` names one of
// the domain's commands, the subtree holds that command alone (start-up of a
// known command); every definition's group is checked either way.
std::unique_ptr<cli::Command> BuildCommand(const Domain& d, DualModeRunner runner, std::string_view only = {});
// A command definition's name: the first word of its use line.
std::string_view CommandName(const CommandDef& def);
bool HasCommand(const Domain& d, std::string_view name);
// Checks every registered domain's table that is made already the way
// building its subtree does, keeping the first fault for TableError,
// without building anything; a table made later is checked when its
// subtree is built.
void CheckTables();

// Values a registered command attaches to its run: its definition copy,
// the domain's service and the domain's name. Null/"" before such a command
// runs.
const CommandDef* GetCommandDef(const cli::Command& c);
std::string GetServiceName(const cli::Command& c);
std::string GetDomainName(const cli::Command& c);

// Long help and examples of a command from the domain's help files, with the
// program name rewritten; both empty without help folder or file.
std::pair<std::string, std::string> LoadHelp(const Domain& d, const std::string& use);

// Test support: empties the registry and restores the initial identity.
void ResetRegistryForTest();

}  // namespace core
