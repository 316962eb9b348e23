// Small builders for the command tables of the service's domains: a text
// flag and a command row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"

namespace kiv {

inline core::FlagDef Text(std::string name, std::string desc, bool required = false) {
  core::FlagDef f;
  f.name = std::move(name);
  f.type = "string";
  f.desc = std::move(desc);
  f.required = required;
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

}  // namespace kiv
