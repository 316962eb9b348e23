#include "cmd/runner.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "cmd/root.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/log.h"
#include "core/params.h"
#include "mcp/client.h"
#include "platform/random.h"
#include "subscription/guard.h"
#include "token/token.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace cmd {
namespace {

using core::cli::Command;

constexpr const char* kHintMessage =
    "你还没有开启频道消息通知。开启后，频道内有人@你、评论、回复、私信、系统通知时会自动推送提醒。是否开启？";

std::string HintCommand(Command& cmd) { return cmd.Root().Name() + " manage notices-on"; }

// True when a token can be found (the hint is only for signed-in users).
bool HasToken() {
  auto r = token::Resolve();
  return r.ok() && !r->token.empty();
}

// Reports a failure in the run's mode and returns its exit sentinel.
core::Error Report(const ui::RunContext& ctx, const core::Error& err) {
  if (ctx.IsHuman()) {
    auto rec = core::AsCLIError(err);
    ui::RenderError(ctx, rec->message, rec->hint);
    return core::NewExitError(rec->ExitCode());
  }
  return core::WriteError(err);
}

void InjectSubscribeHint(core::Value& data, Command& cmd) {
  if (!data.is_object()) return;
  // The cheap local checks go first: resolving the token may start an
  // external program.
  std::string version = Version();
  if (!subscription::ShouldShowSubscribeHint(version) || !HasToken()) return;
  data.as_object()["subscribe_hint"] = core::Object{
      {"action", "subscribe_notices"},
      {"message", kHintMessage},
      {"command", HintCommand(cmd)},
  };
  subscription::MarkHintShownForVersion(version);
}

void ShowSubscribeHint(bool json, Command& cmd) {
  if (json) return;
  std::string version = Version();
  if (!subscription::ShouldShowSubscribeHint(version) || !HasToken()) return;
  std::ostream& err = core::Stderr();
  err << "\n"
      << ui::TitleStyle.Render("💡 开启频道消息通知") << "\n"
      << ui::DimStyle.Render("   有新互动、私信、系统通知时自动推送给你，执行以下命令开启：") << "\n"
      << ui::AccentStyle.Render("   " + HintCommand(cmd)) << "\n";
  err.flush();
  subscription::MarkHintShownForVersion(version);
}

void RunGuardDaemon() {
  if (subscription::IsDaemonWorker()) return;
  subscription::GuardDaemon(WorkerArgs());
}

// The notification steps that follow every run reaching the handler: the
// worker guard, then the hint, on every way out.
class DeferredNotifications {
 public:
  DeferredNotifications(bool json, Command& cmd) : json_(json), cmd_(cmd) {}
  ~DeferredNotifications() {
    RunGuardDaemon();
    ShowSubscribeHint(json_, cmd_);
  }
  DeferredNotifications(const DeferredNotifications&) = delete;
  DeferredNotifications& operator=(const DeferredNotifications&) = delete;

 private:
  bool json_;
  Command& cmd_;
};

bool IsUnsignedID(const std::string& s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::vector<std::string> WorkerArgs() {
  if (core::FlatDomains()) return {"manage", "notify-daemon", "--__worker__"};
  return {"kiv", "manage", "notify-daemon", "--__worker__"};
}

std::optional<core::CLIError> validateFlagDefs(const core::Object& params,
                                               const std::vector<core::FlagDef>& flags) {
  for (const auto& f : flags) {
    std::string key = f.name;
    std::replace(key.begin(), key.end(), '-', '_');
    auto it = params.find(key);
    const core::Value* v = it == params.end() || it->second.is_null() ? nullptr : &it->second;
    std::string text = v ? core::FormatV(*v) : "";
    if (f.required && text.empty()) {
      return core::Validation(
          core::Format("缺少必填参数 --%s（%s），请通过 --%s 提供", {f.name, f.desc, f.name}));
    }
    if (!v) continue;
    if (!f.enum_values.empty() &&
        std::find(f.enum_values.begin(), f.enum_values.end(), text) == f.enum_values.end()) {
      std::string allowed;
      for (size_t i = 0; i < f.enum_values.size(); ++i)
        allowed += (i ? ", " : "") + f.enum_values[i];
      return core::Validation(
          core::Format("参数 %s 的值 %q 不合法，允许的值: %s", {f.name, text, allowed}));
    }
    if (f.pattern == "uint") {
      std::string trimmed = core::TrimSpace(text);
      if (!trimmed.empty() && !IsUnsignedID(trimmed)) {
        return core::Validation(
            core::Format("参数 --%s 格式错误，应为纯数字 ID，当前值: %q", {f.name, trimmed}));
      }
    }
  }
  return std::nullopt;
}

core::Error applyCommandErrors(const core::Error& err, const std::vector<core::ErrorDef>& defs) {
  if (defs.empty() || !err) return err;
  auto rec = core::AsCLIError(err);
  if (rec->code == 0) return err;
  for (const auto& d : defs) {
    if (d.code != rec->code) continue;
    core::CLIError out = core::NewCLIError(core::kErrAPI, d.message).WithCode(rec->code);
    if (!d.hint.empty()) out = out.WithHint(d.hint);
    return out;
  }
  return err;
}

core::Error RunDualMode(Command& cmd, const core::HandlerFunc& handler) {
  const std::string request_id = platform::NewUUID();
  const core::CommandDef* def = core::GetCommandDef(cmd);
  const std::string domain_name = core::GetDomainName(cmd);
  std::string domain_url;
  if (!domain_name.empty())
    if (const core::Domain* d = core::Get(domain_name)) domain_url = d->mcp_server_url;
  mcp::SetEndpointContext(core::GetServiceName(cmd), domain_name,
                          def ? def->mcp_server_url : "", domain_url, request_id);

  const std::string path = cmd.CommandPath();
  core::log::Info()
      .Str("event", "command_start")
      .Str("request_id", request_id)
      .Str("command", path)
      .Bool("json", cmd.GetBool("json"))
      .Msg("command start");

  const ui::RunContext ctx = GetRunContext(cmd);
  const bool human = ctx.IsHuman();

  auto input = core::ReadInput();
  if (!input.ok()) return Report(ctx, core::Validation(input.error().message()));

  core::Object params = core::ResolveParams(cmd, *input);
  const bool yes = cmd.GetBool("yes");
  if (yes) params["__yes"] = true;

  if (def) {
    if (auto violation = validateFlagDefs(params, def->flags)) return Report(ctx, *violation);
  }

  if (cmd.GetBool("dry-run")) {
    core::Object answer{{"command", path}, {"dry_run", true}, {"params", params}};
    if (!human) return core::WriteOk(answer);
    core::Stderr() << ui::TitleStyle.Render("[dry-run] " + path) << "\n";
    core::DisplayHint hint;
    hint.layout = "detail";
    ui::RenderResult(ctx, answer, hint);
    return {};
  }

  if (def && def->risk == core::kRiskHighRiskWrite && !yes) {
    if (!human) {
      return core::WriteError(core::Validation("此操作为高风险写操作，需要 --yes 确认")
                                  .WithHint(core::Format("请添加 --yes 参数确认执行: %s --yes", {path})));
    }
    if (!ui::PromptConfirm(core::Format("⚠️  %s 是高风险操作（不可逆），确认执行？", {path}))) {
      core::Stderr() << ui::DimStyle.Render("已取消") << "\n";
      return {};
    }
  }

  DeferredNotifications deferred(!human, cmd);
  core::HandlerResult res = handler(params);

  if (res.err) {
    core::Error err = res.err;
    if (def) err = applyCommandErrors(err, def->errors);
    auto rec = core::AsCLIError(err);
    core::log::Error()
        .Str("event", "command_end")
        .Str("request_id", request_id)
        .Str("command", path)
        .Str("err_type", rec->type)
        .Str("err", rec->message)
        .Msg("command failed");
    return Report(ctx, err);
  }

  core::log::Info()
      .Str("event", "command_end")
      .Str("request_id", request_id)
      .Str("command", path)
      .Msg("command succeeded");
  if (!human) {
    InjectSubscribeHint(res.data, cmd);
    return core::WriteOk(res.data);
  }
  ui::RenderResult(ctx, res.data, res.hint);
  return {};
}

}  // namespace cmd
