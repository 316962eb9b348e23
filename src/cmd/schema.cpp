// `schema`: the index of the registered commands (with a fuzzy search) and
// the flag schema of one command, as indented JSON on standard output.

#include <algorithm>
#include <ostream>

#include "cmd/schema.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/utf8.h"
#include "runtime/checks.h"

namespace cmd {
namespace {

// Decodes UTF-8 into code points, advancing by the width DecodeRune reports; w starts at 1 on
// every step. The reserve is an upper bound because each code point takes at least one byte. For
// example, "é" (two bytes) gives one element.
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    out.push_back(core::DecodeRune(s, i, &w));
    i += w;
  }
  return out;
}

using runtime::EffectiveRisk;

// Always returns at least one part: an empty string gives {""}, and "a..b" gives {"a", "", "b"}. A
// trailing separator adds an empty last part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

// The command's effective risk under "risk", when it has one.
void AddRisk(core::Record& r, const core::CommandDef& c) {
  // Commands whose effective risk is None get no "risk" key at all.
  if (auto risk = EffectiveRisk(c); risk != core::Risk::None) r.add("risk", std::string(core::SchemaText(risk)));
}

// "name", "type" and "description" are always present. "required" appears only when true,
// "default" only when non-null, "enum" only when values exist, and "pattern" only when one is set.
core::Value FlagSchema(const core::FlagDef& f) {
  core::Record r;
  r.add("name", f.name);
  r.add("type", std::string(core::SchemaText(f.type)));
  if (f.required) r.add("required", true);
  if (!f.def.is_null()) r.add("default", f.def);
  if (!f.enum_values.empty()) r.add("enum", core::StringList(f.enum_values));
  if (f.pattern != core::FlagPattern::None) r.add("pattern", std::string(core::SchemaText(f.pattern)));
  r.add("description", f.desc);
  return r;
}

// Splits the examples text into lines, trims each one and drops blank lines. For example, "  #
// a\n\n  b" gives ["# a", "b"].
core::StringList ExampleLines(const std::string& text) {
  core::StringList lines;
  for (const auto& line : Split(text, '\n')) {
    std::string t = core::TrimSpace(line);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  return lines;
}

}  // namespace

// A plain substring match is tried first, which also makes an empty query match. Otherwise the
// query's code points are matched greedily, in order, against the text. For example, "fpf" matches
// "feed.publish-feed" through the f of feed, the p of publish and the f of the second feed.
// Comparison is exact, so callers lowercase both sides.
bool FuzzyContains(std::string_view text, std::string_view query) {
  if (text.find(query) != std::string_view::npos) return true;
  auto q = CodePoints(query);
  size_t qi = 0;
  for (char32_t r : CodePoints(text)) {
    if (qi < q.size() && r == q[qi]) ++qi;
  }
  return qi == q.size();
}

core::Value SchemaList(const std::string& search) {
  // The query is lowercased once and each candidate is lowercased below, so matching ignores case.
  std::string query = core::ToLowerUnicode(search);
  bool flat = core::FlatDomains();
  struct Entry {
    std::string service, domain;
    core::List commands;
  };
  std::vector<Entry> entries;
  for (const auto& d : core::All()) {
    // The flat layout leaves the service empty, so sorting and output ignore it.
    Entry e{flat ? std::string() : d.service, d.name, {}};
    // In the split layout the prefix is, for example, "kiv.feed.", so the tested path reads
    // "kiv.feed.publish-feed".
    std::string prefix = (flat ? "" : d.service + ".") + d.name + ".";
    for (const auto& c : d.commands) {
      // A command is kept when either its full path or its short help matches; an empty query
      // keeps every command.
      if (!query.empty() && !FuzzyContains(core::ToLowerUnicode(prefix + c.use), query) &&
          !FuzzyContains(core::ToLowerUnicode(c.short_help), query)) {
        continue;
      }
      core::Record r;
      r.add("use", c.use);
      r.add("short", c.short_help);
      if (!c.group.empty()) r.add("group", c.group);
      AddRisk(r, c);
      e.commands.push_back(std::move(r));
    }
    // Domains left with no matching command are dropped from the index.
    if (!e.commands.empty()) entries.push_back(std::move(e));
  }
  // Sorts by service, then by domain. The stable sort keeps registry order for ties, and commands
  // inside a domain stay in declaration order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.service != b.service ? a.service < b.service : a.domain < b.domain;
  });
  core::List out;
  for (auto& e : entries) {
    core::Record r;
    if (!e.service.empty()) r.add("service", e.service);
    r.add("domain", e.domain);
    r.add("commands", std::move(e.commands));
    out.push_back(std::move(r));
  }
  return out;
}

core::Result<core::Value> SchemaDetail(const std::string& path) {
  // The flat layout needs exactly two dot-separated parts and the split layout exactly three. For
  // example, "feed.publish-feed" is refused in the split layout.
  auto parts = Split(path, '.');
  bool flat = core::FlatDomains();
  std::string domain_name, action;
  if (flat) {
    if (parts.size() != 2) return core::Error::Plain("命令路径格式: domain.action (例: feed.publish-feed)");
    domain_name = parts[0];
    action = parts[1];
  } else {
    if (parts.size() != 3) {
      return core::Error::Plain("命令路径格式: service.domain.action (例: kiv.feed.publish-feed)");
    }
    domain_name = parts[1];
    action = parts[2];
  }
  // The domain is found by name alone; in the split layout its service is then compared with the
  // first part.
  const core::Domain* d = core::Get(domain_name);
  if (!d) return core::Error::Plain(core::Format("未找到域 %q", {domain_name}));
  if (!flat && d->service != parts[0]) {
    return core::Error::Plain(core::Format("域 %q 属于服务 %q, 而非 %q", {domain_name, d->service, parts[0]}));
  }
  // The action must equal the command's use string exactly.
  auto it =
      std::find_if(d->commands.begin(), d->commands.end(), [&](const core::CommandDef& c) { return c.use == action; });
  if (it == d->commands.end()) {
    return core::Error::Plain(core::Format("未找到命令 %q (域: %s)", {action, domain_name}));
  }
  const core::CommandDef& c = *it;

  core::Record r;
  // Rebuilds the canonical path from the parts that were matched.
  r.add("command", flat ? domain_name + "." + action : parts[0] + "." + domain_name + "." + action);
  r.add("description", c.short_help);
  if (!c.group.empty()) r.add("group", c.group);
  AddRisk(r, c);
  if (!c.flags.empty()) {
    core::List flags;
    for (const auto& f : c.flags) flags.push_back(FlagSchema(f));
    r.add("flags", std::move(flags));
  }
  // The second element of the loaded help is the examples text, which is turned into one entry per
  // non-blank line.
  auto examples = ExampleLines(core::LoadHelp(*d, c.use).second);
  if (!examples.empty()) r.add("examples", std::move(examples));
  return core::Value(std::move(r));
}

core::Error WriteIndentedJSON(const core::Value& v) {
  core::JsonOptions opts;
  opts.indent = 2;
  auto text = core::WriteJSON(v, opts);
  // A serialization error is returned without printing anything.
  if (!text) return text.error();
  core::Stdout() << *text << "\n";
  core::Stdout().flush();
  return {};
}

std::string SchemaLong() {
  bool flat = core::FlatDomains();
  // Only the split layout puts the service prefix in front of the example paths.
  std::string svc = flat ? "" : "kiv.";
  return "列出所有命令，或查看某个命令的详细参数定义。\n\n"
         "不带参数: 列出所有域及其命令的索引\n"
         "带参数:   输出该命令的完整 schema（参数类型、必填项、可选值、默认值等）\n\n"
         "  " +
         core::BinaryName() +
         " schema --search \"关键词\"   按名称或描述搜索命令\n\n"
         "命令路径格式: " +
         std::string(flat ? "domain.action" : "service.domain.action") +
         "\n"
         "  例: " +
         svc + "feed.publish-feed, " + svc + "manage.kick-guild-member";
}

std::string SchemaExample() {
  std::string bin = core::BinaryName();
  std::string svc = core::FlatDomains() ? "" : "kiv.";
  return "  # 列出所有命令\n"
         "  " +
         bin +
         " schema\n\n"
         "  # 搜索命令\n"
         "  " +
         bin +
         " schema --search \"发帖\"\n\n"
         "  # 查看发帖命令的参数定义\n"
         "  " +
         bin + " schema " + svc +
         "feed.publish-feed\n\n"
         "  # 查看移出成员命令的参数定义\n"
         "  " +
         bin + " schema " + svc + "manage.kick-guild-member";
}

std::unique_ptr<core::cli::Command> NewSchemaCommand() {
  using core::cli::Command;
  auto c = std::make_unique<Command>(core::FlatDomains() ? "schema [domain.action]" : "schema [service.domain.action]",
                                     "查看命令参数定义");
  c->group_id = "util";
  // Accepts zero or one positional argument.
  c->args = core::cli::MaximumNArgs(1);
  c->SetHelpLoader([] { return std::make_pair(SchemaLong(), SchemaExample()); });
  c->Flags().String("search", "", "", "按名称或描述搜索命令");
  // With a path, the detail is printed and --search is ignored; without one, the index is printed,
  // filtered by --search.
  c->run = [](Command& self, const std::vector<std::string>& args) -> core::Error {
    core::Error err;
    if (!args.empty()) {
      auto detail = SchemaDetail(args[0]);
      // A lookup error is passed on unchanged.
      err = detail ? WriteIndentedJSON(*detail) : detail.error();
    } else {
      err = WriteIndentedJSON(SchemaList(self.GetString("search")));
    }
    if (!err) return {};
    // Only the explicit flag asks for an envelope; otherwise the root reports
    // the plain error once, with its usage hint.
    if (self.GetBool("json")) return core::WriteError(core::Validation(err.message()));
    return err;
  };
  return c;
}

}  // namespace cmd
