/*
 * Runs one business command through its handler and reports the outcome either as a JSON envelope
 * or as human output. RunDualMode walks a fixed sequence of steps: request id, endpoint scope,
 * start log, parameter resolution, flag checks, dry run, high-risk gate, handler call, error
 * rewording, end log, answer. Once a run passes the gate, a DeferredNotifications object is
 * created just before the handler call. Its destructor runs the notification worker guard and the
 * stderr subscription hint after the answer has been written, on every way out. The JSON path
 * instead places the hint inside the success data, under "subscribe_hint".
 */
#include "cmd/runner.h"

#include <ostream>

#include "channel/register.h"
#include "cmd/root.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/log.h"
#include "mcp/client.h"
#include "notices/guard.h"
#include "platform/random.h"
#include "runtime/run.h"
#include "token/token.h"
#include "ui/render.h"

namespace cmd {
namespace {

using core::cli::Command;

constexpr const char* kHintMessage =
    "你还没有开启频道消息通知。开启后，频道内有人@你、评论、回复、私信、系统通知时会自动推送提醒。是否开启？";

// Builds the command from the root command's name, so the hint uses whatever name the program runs
// under.
std::string HintCommand(Command& cmd) { return cmd.Root().Name() + " manage notices-on"; }

// True when a token can be found (the hint is only for signed-in users).
bool HasToken() {
  // A failed resolution and a resolved but empty token both count as no token.
  auto r = token::Resolve();
  return r.ok() && !r->token.empty();
}

// Only object results get the hint field; lists and scalars pass through unchanged.
void InjectNoticeHint(core::Value& data, Command& cmd) {
  if (!data.is_object()) return;
  // The cheap local checks go first: resolving the token may start an
  // external program.
  std::string version = Version();
  if (!notices::ShouldShowNoticeHint(version) || !HasToken()) return;
  data.as_object()["subscribe_hint"] = core::Object{
      {"action", "subscribe_notices"},
      {"message", kHintMessage},
      {"command", HintCommand(cmd)},
  };
  // The version is marked only after the field is added. A non-object result or a missing token
  // therefore leaves it unmarked.
  notices::MarkHintShownForVersion(version);
}

// JSON-mode runs return at once because their hint travels in the envelope. The hint goes to
// stderr so standard output stays untouched.
void ShowNoticeHint(bool json, Command& cmd) {
  if (json) return;
  std::string version = Version();
  if (!notices::ShouldShowNoticeHint(version) || !HasToken()) return;
  std::ostream& err = core::Stderr();
  err << "\n"
      << ui::kTitleStyle.Render("💡 开启频道消息通知") << "\n"
      << ui::kDimStyle.Render("   有新互动、私信、系统通知时自动推送给你，执行以下命令开启：") << "\n"
      << ui::kAccentStyle.Render("   " + HintCommand(cmd)) << "\n";
  // Flushing pushes the three lines out now, even when stderr is buffered.
  err.flush();
  notices::MarkHintShownForVersion(version);
}

void RunGuardWorker() {
  // Inside the worker process the guard is skipped, so the worker never runs the guard on itself.
  if (notices::IsWorkerProcess()) return;
  notices::GuardWorker(WorkerArgs());
}

// The notification steps that follow every run reaching the handler: the
// worker guard, then the hint, on every way out.
class DeferredNotifications {
 public:
  // Holds a reference to the command, which lives in RunDualMode's caller and outlives this
  // object.
  DeferredNotifications(bool json, Command& cmd) : json_(json), cmd_(cmd) {}
  // The destructor runs after the return value has been built, so the hint follows the rendered
  // output or the error report. The worker guard always runs before the hint.
  ~DeferredNotifications() {
    RunGuardWorker();
    ShowNoticeHint(json_, cmd_);
  }
  // Copying is disabled, so the steps cannot run twice.
  DeferredNotifications(const DeferredNotifications&) = delete;
  DeferredNotifications& operator=(const DeferredNotifications&) = delete;

 private:
  bool json_;
  Command& cmd_;
};

}  // namespace

// The flat layout leaves out the service name, matching the command paths of that layout.
std::vector<std::string> WorkerArgs() {
  if (core::FlatDomains()) return {"manage", "notify-daemon", "--__worker__"};
  return {channel::kServiceName, "manage", "notify-daemon", "--__worker__"};
}

core::Error RunDualMode(Command& cmd, const core::HandlerFunc& handler) {
  // One id per run links the start and end log lines and is passed to the endpoint.
  const std::string request_id = platform::NewUUID();
  // May be null; every use below checks it first.
  const core::CommandDef* def = core::GetCommandDef(cmd);
  // The command's endpoint for every call of the run, the deferred
  // notification steps included; the one before is back afterwards.
  mcp::EndpointScope endpoint(runtime::CommandEndpoint(cmd, request_id));

  const std::string path = cmd.CommandPath();
  core::log::Info()
      .Str("event", "command_start")
      .Str("request_id", request_id)
      .Str("command", path)
      .Bool("json", cmd.GetBool("json"))
      .Msg("command start");

  const ui::RunContext ctx = runtime::GetRunContext(cmd);
  const bool human = ctx.IsHuman();

  auto resolved = runtime::ResolveRunParams(cmd);
  // Failures up to and including the high-risk gate return before the deferred steps exist, so
  // those runs show no hint and start no guard.
  if (!resolved.ok()) return runtime::Report(ctx, resolved.error());
  core::Object params = std::move(*resolved);
  const bool yes = cmd.GetBool("yes");
  // The "__yes" entry lets the handler see that confirmation was waived.
  if (yes) params["__yes"] = true;

  if (def) {
    if (auto violation = runtime::CheckFlags(params, def->flags)) return runtime::Report(ctx, *violation);
  }

  // A dry run stops before both the confirmation and the handler.
  if (cmd.GetBool("dry-run")) return runtime::ReportDryRun(ctx, path, std::move(params));

  // When the gate stops the run, its own outcome is returned; a human decline yields no error.
  if (auto gate = runtime::ConfirmHighRisk(ctx, def, path, yes); !gate.proceed) return gate.outcome;

  DeferredNotifications deferred(!human, cmd);
  core::HandlerResult res = runtime::CallHandler(handler, params);

  if (res.err) {
    core::Error err = res.err;
    // The command's own error table rewords the handler error only when a definition exists.
    if (def) err = runtime::ApplyCommandErrors(err, def->errors);
    auto rec = core::AsCLIError(err);
    core::log::Error()
        .Str("event", "command_end")
        .Str("request_id", request_id)
        .Str("command", path)
        .Str("err_type", rec->type)
        .Str("err", rec->message)
        .Msg("command failed");
    return runtime::Report(ctx, err);
  }

  core::log::Info()
      .Str("event", "command_end")
      .Str("request_id", request_id)
      .Str("command", path)
      .Msg("command succeeded");
  // Machine output puts the hint into the data before the success envelope is written.
  if (!human) {
    InjectNoticeHint(res.data, cmd);
    return core::WriteOk(res.data);
  }
  // Human output renders the data together with the handler's hint and returns no error.
  ui::RenderResult(ctx, res.data, res.hint);
  return {};
}

}  // namespace cmd
