// The login commands. They run on their own (not through the command
// runner): JSON mode writes one envelope, every failure of type "internal";
// human mode writes to standard error and always ends with status 0.
#include "cmd/login.h"

#include <filesystem>
#include <ostream>

#include "auth/gateway.h"
#include "auth/probe.h"
#include "auth/qrcode.h"
#include "auth/state.h"
#include "cmd/login_help.h"
#include "cmd/login_internal.h"
#include "cmd/root.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/identity.h"
#include "core/io.h"
#include "core/os_error.h"
#include "keychain/keychain.h"
#include "notices/guard.h"
#include "platform/fs.h"
#include "token/token.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace cmd {
namespace {

using core::cli::Command;

// Every JSON-mode failure here goes through this, so the envelope type is always kErrInternal.
core::Error Fail(const std::string& message) { return core::WriteFail(core::kErrInternal, message); }

// Human-facing output and progress go to standard error, which leaves standard output for JSON
// envelopes.
std::ostream& Err() { return core::Stderr(); }

// Shows the poll's status line (rewritten in place, each text once), stores
// the token and checks the service. `state_path`, when given, is removed
// right after the storage attempt.
core::Error PollAndStoreHuman(const ui::RunContext& ctx, const std::string& device_id, const std::string& device_code,
                              uint32_t interval, const std::string& state_path) {
  Err() << "\n";
  std::string last;
  // The callback gets a status and a text. Repeated text is ignored so the line is not redrawn.
  auto tok = auth::PollDeviceToken(device_id, device_code, std::chrono::seconds(interval),
                                   [&](int64_t status, const std::string& text) {
                                     if (text == last) return;
                                     // Blanks over what a longer previous text left behind.
                                     int gap = ui::CellWidth(last) - ui::CellWidth(text);
                                     last = text;
                                     // Status 6 gets its own icon, and every other status shows
                                     // the hourglass.
                                     Err() << "\r" << (status == 6 ? "📱" : "⏳") << " " << ui::kDimStyle.Render(text)
                                           << std::string(gap > 0 ? gap : 0, ' ') << std::flush;
                                   });
  Err() << "\n";
  if (!tok.ok()) {
    ui::RenderError(ctx, tok.error().message(), "");
    // A failed poll is shown, but the command still ends with no error.
    return {};
  }
  auto stored = token::PersistToken(*tok);
  // The state file is removed after the storage attempt whether or not it succeeded.
  if (!state_path.empty()) (void)platform::RemoveFile(state_path);
  if (!stored.ok()) {
    ui::RenderMessage("登录成功但凭证保存失败", false);
    if (auto msg = stored.error().message(); !msg.empty()) ui::RenderError(ctx, msg, "");
    return {};
  }
  // Notice cleanup and the connectivity probe run only after the token is stored. A failed probe
  // is reported but does not change the result.
  CleanupNoticesOnTokenChange();
  ui::RenderMessage("登录成功", true);
  if (!stored->keychain_message.empty()) ui::RenderDetail(core::Object{{"存储", stored->keychain_message}});
  Err() << "\n" << ui::kDimStyle.Render("正在验证连通性...") << "\n";
  auth::TokenProbe probe = auth::ProbeTokenMCP();
  if (probe.valid) {
    ui::RenderMessage("已登录，服务连通正常", true);
  } else {
    ui::RenderError(ctx, "验证失败: " + probe.message, probe.diagnosis);
  }
  return {};
}

// This is the first half of the two-step JSON flow. The saved state is what `login poll-token`
// later loads. With want_default set, the PNG path falls back to the data directory. qrcode_path
// and state_file are added only when SaveQRCodePNG or SaveState returns a falsy value.
core::Error RunLoginJSON(const Command& c, const auth::DeviceCodeResult& r) {
  core::Object data{
      {"status", "pending_authorization"},
      {"verification_uri", r.verification_uri},
      {"expires_in_s", static_cast<int64_t>(r.expires_in_s)},
      {"message", core::Format("请扫描二维码或打开授权链接完成登录，然后执行 %s login poll-token --json 获取令牌",
                               {core::BinaryName()})}};
  if (!r.qr_code.empty()) {
    data["qr_code"] = r.qr_code;
    auto path = ResolveQRCodePath(c.GetString("qrcode-path"), true);
    if (path.ok() && !path->empty() && !auth::SaveQRCodePNG(r.qr_code, *path)) data["qrcode_path"] = *path;
  }
  if (std::string state = auth::StateFilePath(); !state.empty()) {
    if (!auth::SaveState(state, {r.device_id, r.device_code, r.interval, r.qr_code})) data["state_file"] = state;
  }
  return core::WriteOk(data);
}

// A PNG is saved only when --qrcode-path is given, because want_default is false. Polling happens
// in this same process with no state file, so "" is passed as state_path.
core::Error RunLoginHuman(const Command& c, const ui::RunContext& ctx, const auth::DeviceCodeResult& r) {
  Err() << "\n";
  if (!r.verification_uri.empty()) {
    auth::RenderQRCode(r.verification_uri);
    Err() << "\n"
          << ui::kAccentStyle.Render("授权链接: ") << ui::SanitizeForTerminal(r.verification_uri) << "\n"
          << ui::kDimStyle.Render("请使用 MIVO 扫描二维码，或复制链接到浏览器打开") << "\n";
  }
  if (std::string given = c.GetString("qrcode-path"); !given.empty() && !r.qr_code.empty()) {
    auto path = ResolveQRCodePath(given, false);
    if (path.ok() && !path->empty() && !auth::SaveQRCodePNG(r.qr_code, *path)) {
      Err() << ui::kDimStyle.Render("已保存二维码 PNG: ") << ui::SanitizeForTerminal(*path) << "\n";
    }
  }
  return PollAndStoreHuman(ctx, r.device_id, r.device_code, r.interval, "");
}

// When already signed in, human mode asks first, and declining ends with success and no change.
// JSON mode needs --yes. The progress line goes to standard error even in JSON mode.
core::Error RunLogin(Command& c, const std::vector<std::string>&) {
  ui::RunContext ctx = GetRunContext(c);
  bool json = ctx.IsJSON();
  if (auth::ProbeTokenMCP().valid) {
    if (!json) {
      if (!ui::PromptConfirm("当前已登录，是否重新登录刷新凭证信息？")) return {};
    } else if (!c.GetBool("yes")) {
      return Fail("当前已登录，如需重新登录请添加 --yes 参数");
    }
  }
  Err() << ui::kDimStyle.Render("正在请求授权码...") << "\n";
  auto r = auth::RequestDeviceCode();
  if (!r.ok()) {
    std::string msg = core::Format("请求授权码失败: %v", {r.error()});
    if (json) return Fail(msg);
    ui::RenderError(ctx, msg, "请检查网络后重试");
    return {};
  }
  return json ? RunLoginJSON(c, *r) : RunLoginHuman(c, ctx, *r);
}

// Progress goes to standard error. Unlike the human path, the state file is removed only after
// storage succeeds. The connectivity result is reported as fields and does not fail the envelope.
core::Error RunPollTokenJSON(const auth::DeviceAuthState& st, const std::string& state_path) {
  auto tok = auth::PollDeviceToken(st.device_id, st.device_code, std::chrono::seconds(st.interval),
                                   [](int64_t, const std::string& text) { Err() << "\r⏳ " << text << std::flush; });
  Err() << "\n";
  if (!tok.ok()) return Fail(tok.error().message());
  auto stored = token::PersistToken(*tok);
  if (!stored.ok()) return Fail(core::Format("登录成功但凭证保存失败: %s", {stored.error().message()}));
  CleanupNoticesOnTokenChange();
  (void)platform::RemoveFile(state_path);
  core::Object data{{"status", "authorized"}, {"message", "登录成功，凭证已保存"}, {"storage", stored->ToJSON()}};
  auth::TokenProbe probe = auth::ProbeTokenMCP();
  if (probe.valid) {
    data["connectivity"] = "ok";
  } else {
    data["connectivity"] = "failed";
    data["connectivity_message"] = probe.message;
  }
  return core::WriteOk(data);
}

core::Error RunPollToken(Command& c, const std::vector<std::string>&) {
  ui::RunContext ctx = GetRunContext(c);
  std::string path = auth::StateFilePath();
  // An empty path makes the command stop before any state is read.
  if (path.empty()) {
    if (ctx.IsJSON()) return Fail("无法确定 state 文件路径（HOME 不可用）");
    ui::RenderError(ctx, "无法确定 state 文件路径", "");
    return {};
  }
  // A missing or unreadable state file means no login has saved one. The message points to running
  // login first.
  auto st = auth::LoadState(path);
  if (!st.ok()) {
    if (ctx.IsJSON()) {
      return Fail(core::Format("读取授权状态失败: %v（请先执行 %s login --json）", {st.error(), core::BinaryName()}));
    }
    ui::RenderError(ctx, core::Format("读取授权状态失败: %v", {st.error()}),
                    core::Format("请先执行 %s login 获取授权码", {core::BinaryName()}));
    return {};
  }
  if (ctx.IsJSON()) return RunPollTokenJSON(*st, path);
  return PollAndStoreHuman(ctx, st->device_id, st->device_code, st->interval, path);
}

// In JSON mode a valid probe writes its ToJSON, and an invalid one becomes an internal failure
// with the probe's message.
core::Error RunStatus(Command& c, const std::vector<std::string>&) {
  ui::RunContext ctx = GetRunContext(c);
  auth::TokenProbe probe = auth::ProbeTokenMCP();
  if (ctx.IsJSON()) {
    if (probe.valid) return core::WriteOk(probe.ToJSON());
    return Fail(probe.message);
  }
  if (probe.valid) {
    ui::RenderMessage("已登录，服务连通正常", true);
    if (!probe.token_source.empty()) ui::RenderDetail(core::Object{{"来源", probe.token_source}});
  } else {
    ui::RenderError(ctx, probe.message, probe.diagnosis);
  }
  return {};
}

}  // namespace

// A given path is made absolute against the working directory, normalized, and its parent
// directory is created with mode 0700. A path like "out/" has no filename, so it is reduced to
// "<cwd>/out", and "<cwd>" is created. With no path, want_default false returns "" (nothing to
// save). Otherwise the result is login-qrcode.png in the data directory, or "" when that directory
// is empty or cannot be created.
core::Result<std::string> ResolveQRCodePath(const std::string& path, bool want_default) {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) {
      return core::Error::Plain(core::Format("无效的 qrcode 路径 %q: %s", {path, core::OSErrorText(ec)}));
    }
    abs = abs.lexically_normal();
    if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path()) abs = abs.parent_path();
    std::string dir = abs.parent_path().string();
    if (core::Error mk = platform::MkdirAll(dir, 0700))
      return core::Error::Plain(core::Format("创建 qrcode 目录失败: %s", {mk.message()}));
    return abs.string();
  }
  if (!want_default) return std::string();
  std::string data = platform::DataDir();
  if (data.empty() || platform::MkdirAll(data, 0700)) return std::string();
  return platform::JoinPath(data, "login-qrcode.png");
}

// The warning is printed to standard error only when CleanupOnTokenChange returns true.
void CleanupNoticesOnTokenChange() {
  if (!notices::CleanupOnTokenChange()) return;
  Err() << "\n"
        << ui::kWarnStyle.Render("⚠ 检测到你更换了凭证，已自动关闭频道消息通知。") << "\n"
        << ui::kDimStyle.Render("  如需继续接收通知，请重新执行：" + core::BinaryName() + " manage notices-on") << "\n";
}

// login carries three subcommands: status, poll-token and the hidden logout. Only the subcommands
// set NoArgs. Help text is loaded lazily through the help loaders.
std::unique_ptr<core::cli::Command> NewLoginCommand() {
  auto login = std::make_unique<Command>("login", "登录（扫码/链接授权）");
  login->Flags().String("qrcode-path", "", "",
                        "保存二维码 PNG 的路径（默认 ~/.mivocli/login-qrcode.png，JSON 模式生效；Human "
                        "模式指定后会额外落盘一份）");
  login->run = RunLogin;
  login->SetHelpLoader([] { return std::make_pair(LoginHelpLong("login"), std::string()); });

  auto status = std::make_unique<Command>("status", "查看登录状态与连通性");
  status->run = RunStatus;
  status->args = core::cli::NoArgs;
  status->SetHelpLoader([] { return LoadLoginHelp("status"); });
  login->AddCommand(std::move(status));

  auto poll = std::make_unique<Command>("poll-token", "轮询等待扫码授权完成");
  poll->run = RunPollToken;
  poll->args = core::cli::NoArgs;
  poll->SetHelpLoader([] { return std::make_pair(LoginHelpLong("poll-token"), std::string()); });
  login->AddCommand(std::move(poll));

  auto logout = std::make_unique<Command>("logout", "清除所有登录凭证");
  logout->hidden = true;
  logout->run = RunLogout;
  logout->args = core::cli::NoArgs;
  login->AddCommand(std::move(logout));
  return login;
}

}  // namespace cmd
