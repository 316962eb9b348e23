// The builders of the service's command tables, shared by both domains,
// their notification rows and the shortcut rows: a domain of the service,
// flags of each kind, a command row and the marks a row can carry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "channel/register.h"
#include "core/registry.h"

namespace channel {

// A domain of the service with its help groups and the embedded folder of
// its help files; the caller adds its rows.
inline core::Domain ServiceDomain(std::string name, std::string description, std::vector<core::GroupDef> groups,
                                  std::string help_dir) {
  core::Domain d;
  d.name = std::move(name);
  d.description = std::move(description);
  d.service = kServiceName;
  d.groups = std::move(groups);
  d.help_dir = std::move(help_dir);
  return d;
}

// ---- flags -----------------------------------------------------------------------

inline core::FlagDef Flag(core::cli::FlagKind type, std::string name, std::string desc, bool required = false,
                          core::Value def = {}, std::vector<std::string> allowed = {}) {
  core::FlagDef f;
  f.name = std::move(name);
  f.type = type;
  f.def = std::move(def);
  f.desc = std::move(desc);
  f.required = required;
  f.enum_values = std::move(allowed);
  return f;
}

inline core::FlagDef Text(std::string name, std::string desc, bool required = false) {
  return Flag(core::cli::FlagKind::String, std::move(name), std::move(desc), required);
}

inline core::FlagDef Required(std::string name, std::string desc) {
  return Text(std::move(name), std::move(desc), true);
}

// A decimal id flag (unsigned id pattern).
inline core::FlagDef ID(std::string name, std::string desc, bool required = false) {
  core::FlagDef f = Text(std::move(name), std::move(desc), required);
  f.pattern = core::FlagPattern::UnsignedID;
  return f;
}

// A text flag taking one of `allowed`.
inline core::FlagDef Enum(std::string name, std::string desc, bool required, core::Value def,
                          std::vector<std::string> allowed) {
  return Flag(core::cli::FlagKind::String, std::move(name), std::move(desc), required, std::move(def),
              std::move(allowed));
}

inline core::FlagDef Int(std::string name, std::string desc, core::Value def = {},
                         std::vector<std::string> allowed = {}) {
  return Flag(core::cli::FlagKind::Int, std::move(name), std::move(desc), false, std::move(def), std::move(allowed));
}

// A repeatable text flag.
inline core::FlagDef List(std::string name, std::string desc, bool required = false) {
  return Flag(core::cli::FlagKind::StringArray, std::move(name), std::move(desc), required);
}

// A switch; help and schema show its default "false".
inline core::FlagDef Bool(std::string name, std::string desc) {
  return Flag(core::cli::FlagKind::Bool, std::move(name), std::move(desc), false, false);
}

// ---- rows ------------------------------------------------------------------------

inline core::CommandDef Row(std::string use, std::string short_help, std::string group, core::HandlerFunc handler,
                            std::vector<core::FlagDef> flags = {}) {
  core::CommandDef c;
  c.use = std::move(use);
  c.short_help = std::move(short_help);
  c.group = std::move(group);
  c.handler = std::move(handler);
  c.flags = std::move(flags);
  return c;
}

// A row that runs only after the user confirms it (or gives --yes).
inline core::CommandDef HighRisk(core::CommandDef c) {
  c.risk = core::Risk::HighRiskWrite;
  return c;
}

// A row left out of help and completion.
inline core::CommandDef Hidden(core::CommandDef c) {
  c.hidden = true;
  return c;
}

// A row whose service errors of the given codes are reworded.
inline core::CommandDef WithErrors(core::CommandDef c, std::vector<core::ErrorDef> errors) {
  c.errors = std::move(errors);
  return c;
}

}  // namespace channel
