/*
 * Carries out the steps shared by every way of running a registered command. The run context is
 * stored once in the command's value store and read back by later steps. The endpoint context
 * comes from the registry's command and domain entries. Parameters come from standard input
 * overlaid by flags. Failures, dry runs and the high-risk gate answer either as lines for a person
 * or as a JSON envelope, depending on the context's mode. CallHandler turns any exception a
 * handler throws into an internal-error result.
 */
#include "runtime/run.h"

#include <exception>
#include <ostream>

#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/log.h"
#include "core/params.h"
#include "platform/http.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace runtime {

void SetRunContext(core::cli::Command& c, ui::RunContext ctx) { c.Values().Set(std::move(ctx)); }

ui::RunContext GetRunContext(core::cli::Command& c) {
  // With nothing stored, this builds a fresh Auto context instead of failing. The fallback is not
  // stored, so each such call builds a new one.
  if (const auto* ctx = c.Values().Get<ui::RunContext>()) return *ctx;
  return ui::NewRunContext(ui::OutputMode::Auto, core::CLIVersion());
}

mcp::EndpointContext CommandEndpoint(const std::string& service, const std::string& domain, const core::CommandDef* def,
                                     const std::string& request_id) {
  mcp::EndpointContext ep;
  ep.service = service;
  ep.domain = domain;
  // A null definition, as the shortcut kit passes, leaves the command address empty.
  ep.command_url = def ? def->mcp_server_url : "";
  // The domain address is looked up only for a non-empty domain name, and stays empty when that
  // domain is not registered.
  if (!domain.empty())
    if (const core::Domain* d = core::Get(domain)) ep.domain_url = d->mcp_server_url;
  ep.request_id = request_id;
  return ep;
}

mcp::EndpointContext CommandEndpoint(const core::cli::Command& cmd, const std::string& request_id) {
  return CommandEndpoint(core::GetServiceName(cmd), core::GetDomainName(cmd), core::GetCommandDef(cmd), request_id);
}

core::Result<core::Object> ResolveRunParams(core::cli::Command& cmd) {
  auto input = core::ReadInput();
  // A failure to read standard input keeps only its message and becomes a validation record.
  if (!input.ok()) return core::Validation(input.error().message());
  return core::ResolveParams(cmd, std::move(*input));
}

core::Error Report(const ui::RunContext& ctx, const core::Error& err) {
  if (ctx.IsHuman()) {
    // In human mode the record is rendered here, and the returned sentinel carries only its exit
    // code. JSON mode leaves both the output and the sentinel to WriteError.
    auto rec = core::AsCLIError(err);
    ui::RenderError(ctx, rec->message, rec->hint);
    return core::NewExitError(rec->ExitCode());
  }
  return core::WriteError(err);
}

core::Error ReportDryRun(const ui::RunContext& ctx, const std::string& path, core::Object params) {
  core::Object answer;
  answer["command"] = path;
  answer["dry_run"] = true;
  answer["params"] = std::move(params);
  if (!ctx.IsHuman()) return core::WriteOk(core::Value(std::move(answer)));
  // The title goes to standard error, keeping standard output for the rendered result.
  core::Stderr() << ui::kTitleStyle.Render("[dry-run] " + path) << "\n";
  core::DisplayHint hint;
  hint.layout = "detail";
  ui::RenderResult(ctx, answer, hint);
  return {};
}

GateResult ConfirmHighRisk(const ui::RunContext& ctx, const core::CommandDef* def, const std::string& path, bool yes) {
  // The gate opens at once for a missing definition, any risk other than HighRiskWrite, or --yes.
  if (!def || def->risk != core::Risk::HighRiskWrite || yes) return {};
  // With no person to ask, the run is refused, and the hint repeats the command with --yes
  // appended.
  if (!ctx.IsHuman()) {
    return {false, core::WriteError(core::Validation("此操作为高风险写操作，需要 --yes 确认")
                                        .WithHint(core::Format("请添加 --yes 参数确认执行: %s --yes", {path})))};
  }
  if (ui::PromptConfirm(core::Format("⚠️  %s 是高风险操作（不可逆），确认执行？", {path})))
    return {};
  core::Stderr() << ui::kDimStyle.Render("已取消") << "\n";
  // Declining gives proceed false with an empty error, so the run stops without a failure exit.
  return {false, core::Error()};
}

core::HandlerResult CallHandler(const core::HandlerFunc& handler, const core::Params& params) {
  // Handlers call the service: its library loads while they look up the token.
  platform::PreloadHttp();
  std::string what;
  // The handler's result is returned from inside the try, so reaching the lines after the catches
  // always means an exception was caught.
  try {
    return handler(params);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "未知异常";
  }
  core::log::Error().Str("event", "handler_exception").Str("err", what).Msg("handler threw");
  core::HandlerResult r;
  // The same text is logged and carried in the internal-error message, so the caller handles an
  // ordinary failure result.
  r.err = core::NewCLIError(core::kErrInternal, core::Format("内部错误: %s", {what}));
  return r;
}

}  // namespace runtime
