#include "cmd/root.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <system_error>

#include "cmd/completion.h"
#include "cmd/doctor.h"
#include "cmd/flow.h"
#include "cmd/login.h"
#include "cmd/logs.h"
#include "cmd/runner.h"
#include "cmd/schema.h"
#include "cmd/version.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/registry.h"
#include "core/utf8.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/launch.h"
#include "runtime/run.h"
#include "ui/render.h"

namespace cmd {

using core::Error;
using core::cli::Command;

namespace {

constexpr const char* kGroupService = "service";
constexpr const char* kGroupUtil = "util";

std::string& VersionText() {
  static std::string v = "dev";
  return v;
}

Command*& CurrentRoot() {
  static Command* root = nullptr;
  return root;
}

// Whether the running command answers in JSON, as its pre-run found; unset
// before the pre-run.
std::optional<bool>& RunIsJSON() {
  static std::optional<bool> json;
  return json;
}

core::CLIError UnknownSubcommand(Command& c, const std::string& word) {
  return core::Validation(core::Format("unknown command %q for %q", {word, c.CommandPath()}))
      .WithHint(core::Format("运行 '%s --help' 查看可用子命令", {c.CommandPath()}));
}

Error UnknownSubcommandArgs(Command& c, const std::vector<std::string>& args) {
  if (args.empty()) return Error();
  return UnknownSubcommand(c, args[0]);
}

Error UnknownSubcommandRunE(Command& c, const std::vector<std::string>& args) {
  if (args.empty()) {
    c.Help();
    return Error();
  }
  return UnknownSubcommand(c, args[0]);
}

void ApplyValidators(Command& c) {
  for (Command* ch : c.Commands()) {
    if (ch->HasSubCommands()) {
      if (!ch->Runnable()) {
        ch->run = UnknownSubcommandRunE;
      } else if (!ch->args) {
        ch->args = UnknownSubcommandArgs;
      }
    } else if (!ch->args) {
      ch->args = core::cli::NoArgs;
    }
    ApplyValidators(*ch);
  }
}

Error RootPreRun(Command& c, const std::vector<std::string>&) {
  GlobalFlags g = Globals();
  core::log::SetLevel(ResolveLogLevel(g.log_level, g.verbose, EnvLogLevel()));
  ui::RunContext ctx = ui::NewRunContext(g.json ? ui::OutputMode::JSON : ui::OutputMode::Auto, Version());
  RunIsJSON() = ctx.IsJSON();
  runtime::SetRunContext(c, std::move(ctx));
  return Error();
}

void HelpFunc(Command& c) {
  core::Stderr() << (c.Parent() ? core::cli::DefaultHelpText(c) : RootHelpText(c));
  core::Stderr().flush();
}

void Attach(Command& root, std::unique_ptr<Command> child) {
  if (!child) return;
  child->group_id = kGroupUtil;
  root.AddCommand(std::move(child));
}

// Domains hang directly under the root (flat layout) or under their
// service's command.
void AttachDomains(Command& root, bool flat) {
  if (flat) {
    for (const auto& d : core::All()) {
      auto dc = core::BuildCommand(d, RunDualMode);
      dc->group_id = kGroupService;
      root.AddCommand(std::move(dc));
    }
    return;
  }
  std::map<std::string, Command*> services;
  for (const auto& s : core::AllServices()) {
    auto sc = std::make_unique<Command>(s.name, s.description);
    sc->SetLong(s.long_help);
    sc->group_id = kGroupService;
    sc->annotations["level"] = "service";
    sc->run = [](Command& c, const std::vector<std::string>&) {
      c.Help();
      return Error();
    };
    services[s.name] = root.AddCommand(std::move(sc));
  }
  for (const auto& d : core::All()) {
    auto dc = core::BuildCommand(d, RunDualMode);
    auto it = services.find(d.service);
    if (it != services.end()) {
      it->second->AddCommand(std::move(dc));
    } else {
      root.AddCommand(std::move(dc));
    }
  }
}

}  // namespace

const BrandInfo& Brand() {
  static const BrandInfo b = [] {
    BrandInfo x;
    x.name = "brivant-channel-cli";
    x.display_name = "Brivant频道 CLI";
    x.title = "brivant-channel-cli — Brivant频道命令行工具";
    x.description = "管理Brivant频道的帖子、成员、频道设置等，支持终端交互和 JSON 管道输出。";
    x.long_help = x.title + "\n\n" + x.description;
    x.usage_line = "brivant-channel-cli <domain> <action> [flags] [options]   业务命令";
    x.schema_usage_line = "brivant-channel-cli schema [domain.action]        查看命令参数定义";
    x.examples = {
        "brivant-channel-cli feed get-guild-feeds --guild-id 123     查看频道帖子列表",
        "brivant-channel-cli manage get-guild-info --guild-id 1 -j   JSON 输出频道信息",
        "brivant-channel-cli schema --search \"发帖\"                   搜索命令 (支持中文模糊匹配)",
        "brivant-channel-cli schema feed.publish-feed                查看命令的完整参数定义",
        "echo '{\"guild_id\":\"1\"}' | brivant-channel-cli feed get-guild-feeds  管道传参 (适合脚本调用)",
    };
    x.flat_domains = true;
    return x;
  }();
  return b;
}

void SetVersion(std::string v) {
  core::SetCLIVersion(v);
  VersionText() = std::move(v);
}

std::string Version() { return VersionText(); }

GlobalFlags Globals() {
  GlobalFlags g;
  Command* root = CurrentRoot();
  if (!root) return g;
  auto& fs = root->PersistentFlags();
  auto b = [&](const char* n) {
    auto* f = fs.Lookup(n);
    return f && f->bool_value;
  };
  g.json = b("json");
  g.dry_run = b("dry-run");
  g.yes = b("yes");
  g.verbose = b("verbose");
  if (auto* f = fs.Lookup("log-level")) g.log_level = f->string_value;
  return g;
}

ui::RunContext GetRunContext(Command& c) { return runtime::GetRunContext(c); }

std::string EnvLogLevel() { return core::ToLowerASCII(core::TrimSpace(platform::GetConfig()->log_level)); }

std::string ResolveLogLevel(const std::string& flag_level, bool verbose, const std::string& env_level) {
  std::string lvl = core::ToLowerASCII(core::TrimSpace(flag_level));
  if (!lvl.empty()) return lvl;
  if (verbose) return "debug";
  if (!env_level.empty()) return env_level;
  return "info";
}

namespace {

// The root without children: identity, global flags, help and pre-run.
std::unique_ptr<Command> NewBareRoot() {
  const BrandInfo& brand = Brand();
  core::SetBinaryName(brand.name);
  core::SetFlatDomains(brand.flat_domains);

  auto root = std::make_unique<Command>(brand.name, brand.display_name);
  root->SetLong(brand.long_help);
  CurrentRoot() = root.get();

  root->AddGroup(kGroupService, brand.flat_domains ? "Domains:" : "Services:");
  root->AddGroup(kGroupUtil, "Commands:");
  root->SetHelpCommandGroupID(kGroupUtil);

  auto& pf = root->PersistentFlags();
  pf.Bool("json", "j", false, "JSON 输出 (适用于脚本和 AI 调用)");
  pf.Bool("dry-run", "d", false, "预演模式: 仅展示将要发送的参数, 不实际执行");
  pf.Bool("yes", "y", false, "跳过高风险操作的确认提示");
  pf.Bool("verbose", "v", false, "详细日志 (等价 --log-level=debug)");
  pf.String("log-level", "", "", "日志级别: debug/info/warn/error (默认 info)");

  root->help_func = HelpFunc;
  root->run = [](Command& c, const std::vector<std::string>&) {
    c.Help();
    return Error();
  };
  root->persistent_pre_run = RootPreRun;
  return root;
}

// The utility commands that stand alone (no listing of other commands), by
// name; false for any other name.
bool AttachStandalone(Command& root, const std::string& name) {
  if (name == "version")
    Attach(root, NewVersionCommand());
  else if (name == "login")
    Attach(root, NewLoginCommand());
  else if (name == "doctor")
    Attach(root, NewDoctorCommand());
  else if (name == "logs")
    Attach(root, NewLogsCommand());
  else if (name == "flow")
    Attach(root, NewFlowCommand());
  else
    return false;
  return true;
}

// Attaches the path of a domain command named by `words` (the domain
// alone, or the domain with that one command); false when the first word
// is not a domain or the layout is not flat.
bool AttachDomainPath(Command& root, const std::vector<std::string>& words) {
  if (!Brand().flat_domains) return false;
  const core::Domain* d = core::Get(words[0]);
  if (!d) return false;
  auto dc = core::BuildCommand(*d, RunDualMode, words.size() > 1 ? std::string_view(words[1]) : std::string_view());
  dc->group_id = kGroupService;
  root.AddCommand(std::move(dc));
  return true;
}

void AttachAll(Command& root) {
  const BrandInfo& brand = Brand();
  Attach(root, NewVersionCommand());
  Attach(root, NewLoginCommand());
  Attach(root, NewDoctorCommand());
  Attach(root, NewLogsCommand());
  Attach(root, NewCompletionCommand(brand.name));
  AttachDomains(root, brand.flat_domains);
  Attach(root, NewSchemaCommand());
  Attach(root, NewFlowCommand());
}

}  // namespace

std::unique_ptr<Command> NewRootCommand() {
  auto root = NewBareRoot();
  AttachAll(*root);
  return root;
}

std::unique_ptr<Command> NewRootCommandFor(const std::vector<std::string>& args) {
  auto root = NewBareRoot();
  // Every table is checked as building the whole tree would.
  core::CheckTables();
  // Help pages, completion, schema and the suggestions for an unknown word
  // list every command: they get the whole tree.
  std::vector<std::string> words = core::cli::CommandWords(*root, args);
  if (words.empty() || !(AttachDomainPath(*root, words) || AttachStandalone(*root, words[0]))) AttachAll(*root);
  return root;
}

void ApplyDefaultArgsValidators(Command& root) { ApplyValidators(root); }

std::string RootHelpText(Command& root) {
  const BrandInfo& brand = Brand();
  std::string out = brand.title + "\n\n" + brand.description + "\n\n";
  out += "Usage:\n  " + brand.usage_line + "\n  " + brand.schema_usage_line + "\n\n";
  out += "Examples:\n";
  for (const auto& e : brand.examples) out += "  " + e + "\n";
  for (const auto& g : root.Groups()) {
    std::string rows;
    for (Command* c : root.Commands()) {
      if (c->group_id != g.id) continue;
      if (!c->IsAvailableCommand() && c->Name() != "help") continue;
      rows += core::Format("  %-12s%s\n", {c->Name(), c->short_help});
    }
    if (!rows.empty()) out += "\n" + g.title + "\n" + rows;
  }
  out += "\nGlobal Options:\n" + core::cli::FlagUsages(root.LocalFlags());
  return out;
}

Error RenderUsageError(const Error& err, const std::vector<std::string>& args, bool json) {
  core::CLIError rec;
  if (const core::CLIError* own = err.own_cli()) {
    rec = *own;
  } else {
    rec = core::Validation(err.message()).WithHint(core::Format("运行 '%s --help' 查看可用命令", {Brand().name}));
  }
  json = json || Globals().json;
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--json" || a == "-j" || a.rfind("--json=", 0) == 0) json = true;
  }
  if (json) return core::WriteError(rec);
  ui::RunContext human;
  human.mode = ui::OutputMode::Human;
  ui::RenderError(human, rec.message, rec.hint);
  core::Stderr().flush();
  return core::NewExitError(rec.ExitCode());
}

// An answer that did not reach standard output (a full disk, a closed pipe
// with SIGPIPE ignored) is a failure whatever the command's outcome: said
// on standard error, with the internal-error status.
static Error UnlessAnswerLost(Error err) {
  std::ostream& out = core::Stdout();
  // A write that failed earlier left its reason in errno, unless a later
  // failing call replaced it; the flush here tells its own.
  int earlier = errno;
  if (!out.fail()) {
    errno = 0;
    out.flush();
    earlier = errno;
  }
  if (!out.fail()) return err;
  int code = earlier != 0 ? earlier : EIO;
  core::Stderr() << "写入标准输出失败: " << core::OSErrorText(std::error_code(code, std::generic_category())) << "\n";
  core::Stderr().flush();
  return core::NewExitError(5);
}

Error Execute(const std::vector<std::string>& args) {
  core::log::Init(Brand().name + ".log", Version(), EnvLogLevel());
  // Kept until the next call so Globals() stays readable afterwards.
  static std::unique_ptr<Command> root;
  root = NewRootCommandFor(args);
  // A fault in the built-in tables stops start-up before anything runs.
  if (Error table = core::TableError()) {
    core::Stderr() << table.message() << "\n";
    core::Stderr().flush();
    return core::NewExitError(2);
  }
  ApplyDefaultArgsValidators(*root);
  if (platform::StartedFromFileManager()) {
    core::Stderr() << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    core::Stderr().flush();
    platform::SleepFor(std::chrono::seconds(5));
    return core::ErrExit1();
  }
  Error err = root->Execute(args);
  if (err && core::ExitCodeFromError(err) < 0) err = RenderUsageError(err, args);
  return UnlessAnswerLost(std::move(err));
}

Error RunGuarded(const std::function<Error()>& body, const std::vector<std::string>& args) {
  std::string what;
  RunIsJSON().reset();
  // Whatever the outcome, the process ends only after the HTTP library's
  // load, when one was started, is over.
  struct WaitForPreload {
    ~WaitForPreload() { platform::FinishHttpPreload(); }
  } wait_for_preload;
  try {
    return body();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "未知异常";
  }
  // Everything the body opened (a raw-mode terminal, files) has been
  // unwound by now; only the report is left.
  try {
    core::log::Error().Str("event", "unhandled_exception").Str("err", what).Msg("command threw");
    return RenderUsageError(core::NewCLIError(core::kErrInternal, core::Format("内部错误: %s", {what})), args,
                            RunIsJSON().value_or(false));
  } catch (...) {
    // Reporting failed too (out of memory): a fixed text needs nothing.
    if (RunIsJSON().value_or(false)) {
      core::Stdout() << R"({"error":{"message":"内部错误","type":"internal"},"success":false})"
                        "\n";
      core::Stdout().flush();
    }
    return core::NewExitError(core::ExitCodeForType(core::kErrInternal));
  }
}

}  // namespace cmd
