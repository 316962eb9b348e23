// The steps of running one registered command, shared by the dual-mode
// runner, the flow engine and the shortcut commands: the run context, the
// endpoint context of the command, the parameter map, reporting in the
// run's mode, the dry run, the high-risk gate and a handler call that never
// lets an exception escape.
//
//   ui::RunContext ctx = runtime::GetRunContext(cmd);
//   mcp::EndpointScope ep(runtime::CommandEndpoint(cmd, request_id));
//   auto params = runtime::ResolveRunParams(cmd);
//   if (!params.ok()) return runtime::Report(ctx, params.error());
//   core::HandlerResult r = runtime::CallHandler(handler, *params);
#pragma once

#include <string>

#include "core/cli.h"
#include "core/error.h"
#include "core/registry.h"
#include "mcp/client.h"
#include "ui/context.h"

namespace runtime {

// Keeps the run context for the run of the command's tree (the root's
// pre-run calls it once).
void SetRunContext(core::cli::Command& c, ui::RunContext ctx);
// The run context kept for the run; a new automatic one with the program's
// version otherwise.
ui::RunContext GetRunContext(core::cli::Command& c);

// The endpoint context of a registered command: the service and domain
// names, the command's and the domain's server addresses and a request id.
mcp::EndpointContext CommandEndpoint(const std::string& service, const std::string& domain, const core::CommandDef* def,
                                     const std::string& request_id);
// The same for a built command (its stored definition, service and domain).
mcp::EndpointContext CommandEndpoint(const core::cli::Command& cmd, const std::string& request_id);

// The parameter map of a run: the object on standard input overlaid by the
// flags set on the command line. A bad input is a validation record.
core::Result<core::Object> ResolveRunParams(core::cli::Command& cmd);

// Reports a failure in the run's mode (human error lines or the error
// envelope) and returns its exit sentinel.
core::Error Report(const ui::RunContext& ctx, const core::Error& err);

// Reports a dry run: {command, dry_run, params} as the success envelope, or
// a title line and the detail view for a person. Returns the sentinel (JSON)
// or no error (human). Pass `params` with std::move when it is not needed
// afterwards.
core::Error ReportDryRun(const ui::RunContext& ctx, const std::string& path, core::Object params);

// The runner's confirmation of a high-risk write. `proceed` is true when the
// command is not high-risk, --yes was given, or a person confirmed;
// otherwise `outcome` is what the run ends with (the refusal envelope's
// sentinel in JSON mode, no error after a person declined).
struct GateResult {
  bool proceed = true;
  core::Error outcome;
};
GateResult ConfirmHighRisk(const ui::RunContext& ctx, const core::CommandDef* def, const std::string& path, bool yes);

// Calls a handler. An exception escaping it becomes an "internal" failure
// (the stack is unwound, so an open terminal prompt is restored on the way).
// It first starts loading the HTTP library in the background
// (platform::PreloadHttp), since handlers call the service.
core::HandlerResult CallHandler(const core::HandlerFunc& handler, const core::Params& params);

}  // namespace runtime
