// `doctor`: runs the set-up checks in their fixed order and shows them.
#include "cmd/doctor.h"

#include <chrono>
#include <ostream>

#include "cmd/root.h"
#include "core/build_config.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/registry.h"
#include "keychain/keychain.h"
#include "mcp/classify.h"
#include "mcp/client.h"
#include "platform/http.h"
#include "token/token.h"
#include "ui/context.h"
#include "ui/render.h"

namespace cmd {
namespace {

// The compiler name and version are fixed when the program is built, e.g. "clang " followed by
// __clang_version__.
std::string Toolchain() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown compiler";
#endif
}

// The runtime CLIVersion wins, and build::kVersion is the fallback when it is empty.
std::string ProgramVersion() {
  std::string v = core::CLIVersion();
  return v.empty() ? std::string(build::kVersion) : v;
}

}  // namespace

// Checks are appended in a fixed order: version (always passes), keychain, sign-in, endpoint, and
// then the tool call. The tool call runs only when sign-in passed. A failed endpoint check does
// not stop the tool-call probe.
std::vector<DoctorCheck> RunDoctorChecks(const DoctorProbes& p) {
  std::vector<DoctorCheck> checks;
  checks.push_back({"CLI 版本", true,
                    core::Format("版本 %s, %s/%s", {ProgramVersion(), build::kOS, build::kArch}) + ", " + Toolchain(),
                    ""});

  // The hint is set up front. pass stays false unless the probe returns no error.
  DoctorCheck keychain{"系统密钥链", false, "", "密钥链不可用时凭证将降级存储到 ~/.mivocli/.env 文件"};
  if (core::Error err = p.probe_keychain()) {
    keychain.detail = core::Format("密钥链不可用: %v", {err});
  } else {
    keychain.pass = true;
    keychain.detail = "系统密钥链可用";
  }
  checks.push_back(keychain);

  DoctorCheck login{"登录状态", false, "未登录", ""};
  auto tok = p.resolve_token();
  // Sign-in passes only on a successful result with a non-empty token, so an ok result with an
  // empty token still counts as not signed in. second is the source label.
  if (tok.ok() && !tok->first.empty()) {
    login.pass = true;
    login.detail = core::Format("来源: %s", {tok->second});
  } else {
    login.hint = core::Format("执行 %s 登录", {core::CLICommand({"login"})});
  }
  checks.push_back(login);

  DoctorCheck endpoint{"服务端点", false, "", "检查网络连接或代理设置"};
  std::string url = p.endpoint();
  // An empty URL skips get_status entirely.
  if (url.empty()) {
    endpoint.detail = "未配置 MCP 端点（无已注册服务且未设置 MIVO_ORBIX_MCP_URL）";
  } else if (auto status = p.get_status(url); status.ok()) {
    endpoint.pass = true;
    endpoint.detail = core::Format("端点可达 (%d)", {*status});
  } else {
    endpoint.detail = "连接失败，请检查网络";
  }
  checks.push_back(endpoint);

  // Without sign-in the tool call is skipped, which leaves four checks.
  if (!login.pass) return checks;

  // This check starts as passing and flips on an error. The re-login hint is added only when the
  // error text looks like a token failure.
  DoctorCheck call{"业务探测", true, "服务调用正常", ""};
  if (core::Error err = p.call_tool()) {
    call.pass = false;
    call.detail = "探测失败，服务端返回异常";
    if (p.looks_like_token_failure(err.message())) {
      call.hint = core::Format("登录可能已过期，请重新执行 %s", {core::CLICommand({"login"})});
    }
  }
  checks.push_back(call);
  return checks;
}

core::Value DoctorChecksValue(const std::vector<DoctorCheck>& checks) {
  core::List list;
  for (const auto& c : checks) {
    core::Record r{{"name", c.name}, {"pass", c.pass}};
    // Empty detail and hint are left out of the record rather than written as "".
    if (!c.detail.empty()) r.add("detail", c.detail);
    if (!c.hint.empty()) r.add("hint", c.hint);
    list.push_back(std::move(r));
  }
  return list;
}

// JSON mode returns whatever WriteOk returns. Human mode writes to standard error and returns no
// error even when checks fail; `all` only chooses the closing line.
core::Error ShowDoctorChecks(const ui::RunContext& ctx, const std::vector<DoctorCheck>& checks) {
  if (ctx.IsJSON()) {
    return core::WriteOk(DoctorChecksValue(checks));
  }
  auto& err = core::Stderr();
  bool all = true;
  for (const auto& c : checks) {
    all = all && c.pass;
    const ui::Style& style = c.pass ? ui::kSuccessStyle : ui::kErrorStyle;
    err << style.Render(core::Format("  %s %s", {c.pass ? "✓" : "✗", c.name})) << "\n";
    if (!c.detail.empty()) err << ui::kDimStyle.Render("    " + c.detail) << "\n";
    // Hints are printed only for failed checks, though JSON still carries them for passed ones.
    if (!c.pass && !c.hint.empty()) err << ui::kDimStyle.Render("    💡 " + c.hint) << "\n";
  }
  err << "\n";
  if (all) {
    err << ui::kSuccessStyle.Render("  所有检查通过") << "\n";
  } else {
    err << ui::kErrorStyle.Render("  部分检查未通过，请按提示修复") << "\n";
  }
  return {};
}

DoctorProbes DefaultDoctorProbes() {
  DoctorProbes p;
  p.probe_keychain = [] { return keychain::Probe(); };
  p.resolve_token = []() -> core::Result<std::pair<std::string, std::string>> {
    auto r = token::Resolve();
    if (!r) return r.error();
    return std::make_pair(r->token, r->source);
  };
  p.endpoint = [] {
    // ResolveServerURL runs while an EndpointScope built from FirstServiceEndpoint is alive. The
    // scope ends when the lambda returns.
    mcp::EndpointScope endpoint(mcp::FirstServiceEndpoint());
    return mcp::ResolveServerURL();
  };
  p.get_status = [](const std::string& url) -> core::Result<int> {
    // A plain GET without token or extra headers; the body is read and dropped.
    platform::HttpRequest req;
    req.method = "GET";
    req.url = url;
    req.timeout = std::chrono::seconds(10);
    auto res = platform::HttpDo(req);
    if (!res) return res.error();
    return static_cast<int>(res->status);
  };
  p.call_tool = [] {
    mcp::EndpointScope endpoint(mcp::FirstServiceEndpoint());
    // Only whether this call fails matters; its result is thrown away.
    auto r = mcp::CallMCP("get_user_info", {{"msg_filter", core::Object{{"uint32_nick_name", 1}}}});
    return r.ok() ? core::Error() : r.error();
  };
  p.looks_like_token_failure = [](const std::string& text) { return mcp::IsLikelyTokenAuthFailure(text); };
  return p;
}

std::unique_ptr<core::cli::Command> NewDoctorCommand() {
  auto c = std::make_unique<core::cli::Command>("doctor", "检查运行环境与连通性");
  c->group_id = "util";
  c->run = [](core::cli::Command& self, const std::vector<std::string>&) -> core::Error {
    // The checks' outcome never changes the exit status.
    return ShowDoctorChecks(GetRunContext(self), RunDoctorChecks(DefaultDoctorProbes()));
  };
  return c;
}

}  // namespace cmd
