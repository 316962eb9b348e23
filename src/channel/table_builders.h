// Small builders for the command tables of the service's domains: flags of
// each kind and a command row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"

namespace channel {

inline core::FlagDef Text(std::string name, std::string desc, bool required = false) {
  core::FlagDef f;
  f.name = std::move(name);
  f.type = "string";
  f.desc = std::move(desc);
  f.required = required;
  return f;
}

inline core::FlagDef Required(std::string name, std::string desc) {
  return Text(std::move(name), std::move(desc), true);
}

// A decimal id flag ("uint" pattern).
inline core::FlagDef ID(std::string name, std::string desc, bool required = false) {
  core::FlagDef f = Text(std::move(name), std::move(desc), required);
  f.pattern = "uint";
  return f;
}

inline core::FlagDef Int(std::string name, std::string desc, core::Value def = {},
                         std::vector<std::string> allowed = {}) {
  core::FlagDef f;
  f.name = std::move(name);
  f.type = "int";
  f.def = std::move(def);
  f.desc = std::move(desc);
  f.enum_values = std::move(allowed);
  return f;
}

inline core::FlagDef List(std::string name, std::string desc) {
  core::FlagDef f = Text(std::move(name), std::move(desc));
  f.type = "string_array";
  return f;
}

inline core::FlagDef Bool(std::string name, std::string desc) {
  core::FlagDef f = Text(std::move(name), std::move(desc));
  f.type = "bool";
  f.def = false;
  return f;
}

inline core::CommandDef Row(std::string use, std::string short_help, std::string group,
                            core::HandlerFunc handler, std::vector<core::FlagDef> flags = {}) {
  core::CommandDef c;
  c.use = std::move(use);
  c.short_help = std::move(short_help);
  c.group = std::move(group);
  c.handler = std::move(handler);
  c.flags = std::move(flags);
  return c;
}

}  // namespace channel
