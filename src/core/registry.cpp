/*
 * Keeps the process-wide registry of services and domains behind one reader-writer lock, and turns
 * a registered domain into its command subtree. A domain registered by a make function keeps an
 * empty slot until Get or All first asks for it. The table is then made under the write lock and
 * stays in its map node, so returned pointers remain usable. Registration faults are not returned
 * to the caller; the first one is kept for TableError. BuildCommand copies each definition into
 * its command's run closure, which on each run attaches a CommandBinding that GetCommandDef,
 * GetServiceName and GetDomainName read back.
 */
#include "core/registry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/cli.h"
#include "core/format.h"
#include "core/number.h"

namespace core {

namespace {

// A registered domain: its table, or the function that makes it on first
// lookup.
struct DomainSlot {
  // Set only for domains registered by a make function; null when the table was given directly, so
  // Made never calls it for those.
  Domain (*make)() = nullptr;
  std::optional<Domain> table;
};

struct Registry {
  // Guards both maps: lookups take it shared, while registration and table making take it
  // exclusive.
  std::shared_mutex mu;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, ServiceDef, std::less<>> services;
  std::map<std::string, DomainSlot, std::less<>> domains;
};

Registry& Reg() {
  // A function-local static is built on its first call, whatever order other static initializers
  // run in.
  static Registry r;
  return r;
}

// A wrong built-in table: kept for start-up to report (the first one).
std::mutex g_table_error_mu;
Error g_table_error;

// Sets the error only while it is still empty, so every fault after the first is dropped.
void TableFault(const std::string& message) {
  std::lock_guard<std::mutex> lock(g_table_error_mu);
  if (!g_table_error) g_table_error = Error::Plain(message);
}

}  // namespace

void RegisterService(ServiceDef s) {
  // A service without an endpoint is reported and left out of the map.
  if (s.mcp_server_url.empty()) return TableFault(Format("service %q: MCPServerURL is required", {s.name}));
  auto& r = Reg();
  std::unique_lock lock(r.mu);
  // A second registration under a name already taken keeps the first definition.
  if (r.services.count(s.name)) return TableFault(Format("service: duplicate registration for %q", {s.name}));
  // The key is copied before `s` is moved into the map, so it is not read from a moved-from
  // object.
  std::string name = s.name;
  r.services.emplace(std::move(name), std::move(s));
}

namespace {

void AddDomain(std::string name, DomainSlot slot) {
  auto& r = Reg();
  std::unique_lock lock(r.mu);
  if (r.domains.count(name)) return TableFault(Format("domain: duplicate registration for %q", {name}));
  r.domains.emplace(std::move(name), std::move(slot));
}

// The slot's table, made now if it is not yet (under the write lock).
const Domain& Made(DomainSlot& slot) {
  // Callers hold the write lock, and a slot that already has a table is returned as it is, so make
  // runs at most once per slot.
  if (!slot.table) slot.table = slot.make();
  return *slot.table;
}

}  // namespace

void Register(Domain d) {
  std::string name = d.name;
  // The name is taken first because argument evaluation order is unspecified; reading d.name in
  // the same call as std::move(d) could see a moved-from string.
  AddDomain(std::move(name), DomainSlot{nullptr, std::move(d)});
}

void Register(std::string name, Domain (*make)()) { AddDomain(std::move(name), DomainSlot{make, std::nullopt}); }

Error TableError() {
  std::lock_guard<std::mutex> lock(g_table_error_mu);
  return g_table_error;
}

namespace {

// The map's definitions in name order, under the read lock.
template <class Map>
std::vector<typename Map::mapped_type> Values(const Map& m) {
  std::shared_lock lock(Reg().mu);
  std::vector<typename Map::mapped_type> out;
  // Copies each definition, so callers keep them after the lock is released.
  for (const auto& [n, v] : m) out.push_back(v);
  return out;
}

template <class Map>
const typename Map::mapped_type* Lookup(const Map& m, std::string_view name) {
  std::shared_lock lock(Reg().mu);
  auto it = m.find(name);
  // Points into a map node, and a node does not move when later entries are inserted.
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<ServiceDef> AllServices() { return Values(Reg().services); }

std::vector<Domain> All() {
  auto& r = Reg();
  // The lock is exclusive because Made builds the table of every domain not yet made; the result
  // holds copies of the tables.
  std::unique_lock lock(r.mu);
  std::vector<Domain> out;
  out.reserve(r.domains.size());
  for (auto& [n, slot] : r.domains) out.push_back(Made(slot));
  return out;
}

const ServiceDef* GetService(std::string_view name) { return Lookup(Reg().services, name); }

std::string GetServiceMCPURL(std::string_view name) {
  const ServiceDef* s = GetService(name);
  return s ? s->mcp_server_url : "";
}

const Domain* Get(std::string_view name) {
  auto& r = Reg();
  {
    // This fast path runs under the shared lock and covers an unknown domain or one whose table is
    // already made.
    std::shared_lock lock(r.mu);
    auto it = r.domains.find(name);
    if (it == r.domains.end()) return nullptr;
    if (it->second.table) return &*it->second.table;
  }
  // The shared lock is released before the exclusive one is taken, so the name is looked up again,
  // and Made checks again whether another caller made the table in between.
  std::unique_lock lock(r.mu);
  auto it = r.domains.find(name);
  return it == r.domains.end() ? nullptr : &Made(it->second);
}

void ResetRegistryForTest() {
  auto& r = Reg();
  std::unique_lock lock(r.mu);
  r.services.clear();
  r.domains.clear();
  ResetIdentityForTest();
  // The fault lock is taken while the registry lock is held, the same order that registration and
  // CheckTables use.
  std::lock_guard<std::mutex> fault_lock(g_table_error_mu);
  g_table_error = Error();
}

// ---- names of the table's kinds ------------------------------------------------

std::string_view SchemaText(cli::FlagKind type) {
  switch (type) {
    case cli::FlagKind::Bool:
      return "bool";
    case cli::FlagKind::Int:
      return "int";
    case cli::FlagKind::StringArray:
      return "string_array";
    case cli::FlagKind::String:
      // String breaks out to the shared "string" return below.
      break;
  }
  return "string";
}

std::string_view SchemaText(FlagPattern pattern) { return pattern == FlagPattern::UnsignedID ? "uint" : ""; }

std::string_view SchemaText(Risk risk) {
  switch (risk) {
    case Risk::Read:
      return "read";
    case Risk::Write:
      return "write";
    case Risk::HighRiskWrite:
      return "high-risk-write";
    case Risk::None:
      break;
  }
  return "";
}

// ---- command tree --------------------------------------------------------------

namespace {

// Usage text of a flag: "[必填] " when required, and the allowed values
// when the description does not already name every one of them.
std::string FlagDesc(const FlagDef& f) {
  std::string out = f.required ? "[必填] " + f.desc : f.desc;
  bool missing = false;
  // `missing` is set when any allowed value is not a substring of the description. With values
  // {"asc","desc"} and a description naming only "asc", "desc" is not found, so both values are
  // appended. With no allowed values, nothing is appended.
  for (const auto& v : f.enum_values)
    if (f.desc.find(v) == std::string::npos) missing = true;
  if (missing) {
    out += " (可选值: ";
    // Puts a comma only between items.
    for (size_t i = 0; i < f.enum_values.size(); ++i) out += (i ? ", " : "") + f.enum_values[i];
    out += ")";
  }
  return out;
}

void RegisterFlags(cli::Command& c, const std::vector<FlagDef>& defs) {
  for (const auto& f : defs) {
    std::string usage = FlagDesc(f);
    auto& fs = c.Flags();
    switch (f.type) {
      case cli::FlagKind::Bool:
        // The default is true only when def is a boolean true; any other value gives false.
        fs.Bool(f.name, f.short_name, f.def.is_bool() && f.def.as_bool(), usage);
        break;
      case cli::FlagKind::Int: {
        int64_t def = 0;
        // An int default is used as is, and a double is truncated (2.9 gives 2). A double that
        // does not convert, or any other value, gives 0.
        if (f.def.is_int())
          def = f.def.as_int();
        else if (f.def.is_double())
          def = TruncToInt64OrNone(f.def.as_double()).value_or(0);
        fs.Int(f.name, f.short_name, def, usage);
        break;
      }
      case cli::FlagKind::StringArray:
        // String-array flags get no default.
        fs.StringArray(f.name, f.short_name, usage);
        break;
      case cli::FlagKind::String:
        // A null default becomes ""; any other value becomes its %v text, so a default of 5 gives
        // "5".
        fs.String(f.name, f.short_name, f.def.is_null() ? "" : FormatV(f.def), usage);
        break;
    }
  }
}

}  // namespace

namespace {

// Reports a command naming a group its domain does not declare.
bool GroupDeclared(const Domain& d, const CommandDef& def) {
  // A command without a group always passes.
  if (def.group.empty()) return true;
  for (const auto& g : d.groups)
    if (g.id == def.group) return true;
  // The fault is recorded and the caller leaves the command out.
  TableFault(Format("command %q of domain %q: group %q is not declared", {def.use, d.name, def.group}));
  return false;
}

}  // namespace

std::string_view CommandName(const CommandDef& def) {
  std::string_view use = def.use;
  // The use line "send <id>" gives "send"; without a space, find yields npos and substr keeps the
  // whole line.
  return use.substr(0, use.find(' '));
}

bool HasCommand(const Domain& d, std::string_view name) {
  for (const auto& def : d.commands)
    if (CommandName(def) == name) return true;
  return false;
}

void CheckTables() {
  auto& r = Reg();
  std::shared_lock lock(r.mu);
  for (const auto& [name, slot] : r.domains) {
    // Skips tables not yet made, which are checked when built. Also skips domains with build_cmd,
    // whose groups BuildCommand never looks at.
    if (!slot.table || slot.table->build_cmd) continue;
    for (const auto& def : slot.table->commands) GroupDeclared(*slot.table, def);
  }
}

namespace {

// What a registered command attaches to its run.
struct CommandBinding {
  std::shared_ptr<const CommandDef> def;
  std::string service;
  std::string domain;
};

}  // namespace

std::unique_ptr<cli::Command> BuildCommand(const Domain& d, DualModeRunner runner, std::string_view only) {
  // The returned subtree gets no group check and no binding, and `runner` goes unused.
  if (d.build_cmd) return d.build_cmd();
  auto dc = std::make_unique<cli::Command>(d.name, d.description);
  // The domain's own command only prints its help.
  dc->run = [](cli::Command& c, const std::vector<std::string>&) {
    c.Help();
    return Error();
  };
  for (const auto& g : d.groups) dc->AddGroup(g.id, g.title);

  // `one` is false when `only` is empty or names no command of this domain; the whole subtree is
  // then built.
  bool one = !only.empty() && HasCommand(d, only);
  for (const auto& def : d.commands) {
    // The group check comes before the `only` filter, so every definition is checked even when one
    // command is kept.
    if (!GroupDeclared(d, def)) continue;
    if (one && CommandName(def) != only) continue;
    auto c = std::make_unique<cli::Command>(def.use, def.short_help);
    c->SetLong(def.long_help);
    c->SetExample(def.example);
    // Help files are read when a help page needs them, not at start-up.
    if ((def.long_help.empty() || def.example.empty()) && !d.help_dir.empty()) {
      c->SetHelpLoader([dir = d.help_dir, use = def.use] {
        Domain probe;
        probe.help_dir = dir;
        return LoadHelp(probe, use);
      });
    }
    c->hidden = def.hidden;
    c->group_id = def.group;
    RegisterFlags(*c, def.flags);
    // A shared copy outlives `d` (All hands out copies), and the closure and each binding share
    // it.
    auto copy = std::make_shared<const CommandDef>(def);
    std::string service = d.service, domain = d.name;
    if (def.run) {
      c->run = [copy, service, domain](cli::Command& cmd, const std::vector<std::string>& args) {
        // The binding is set before the run function is called, so the getters below can read the
        // definition, service and domain.
        cmd.Values().Set(CommandBinding{copy, service, domain});
        return copy->run(cmd, args);
      };
    } else {
      c->run = [copy, service, domain, runner](cli::Command& cmd, const std::vector<std::string>&) {
        cmd.Values().Set(CommandBinding{copy, service, domain});
        // A definition with neither run nor handler, or a missing runner, fails when the command
        // runs, not when it is built.
        if (!copy->handler || !runner)
          return Error(NewCLIError(kErrInternal, Format("command %q has no handler", {copy->use})));
        return runner(cmd, copy->handler);
      };
    }
    dc->AddCommand(std::move(c));
  }
  return dc;
}

const CommandDef* GetCommandDef(const cli::Command& c) {
  const auto* b = c.Values().Get<CommandBinding>();
  // Null for a command that this builder did not make or that has not run yet.
  return b ? b->def.get() : nullptr;
}
std::string GetServiceName(const cli::Command& c) {
  const auto* b = c.Values().Get<CommandBinding>();
  return b ? b->service : "";
}
std::string GetDomainName(const cli::Command& c) {
  const auto* b = c.Values().Get<CommandBinding>();
  return b ? b->domain : "";
}

}  // namespace core
