// `login logout`: removes the stored sign-in (credential store entries, the
// .env write path, the QR image and the sign-in state file).
#include <ostream>

#include "cmd/login.h"
#include "cmd/login_internal.h"
#include "cmd/root.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "keychain/keychain.h"
#include "platform/fs.h"
#include "token/token.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace cmd {
namespace {

// Removes a file that exists; true when it was there and is gone.
bool RemoveIfPresent(const std::string& path) { return platform::FileExists(path) && !platform::RemoveFile(path); }

// A token that survives the sign-out (a .env file this command does not own,
// or the mcporter tool) still signs every command in: say where it is.
void WarnIfStillSignedIn() {
  auto still = token::Resolve();
  if (!still.ok() || still->token.empty()) return;
  std::string where = still->source;
  if (still->source == token::kSourceDotenv) {
    where += "，文件 " + token::GetDotenvPath();
  } else if (still->source == token::kSourceMCPorter) {
    where += "，服务 " + token::GetMCPorterServiceName();
  }
  core::Stderr() << ui::kWarnStyle.Render(core::Format(
                        "⚠ 仍能找到登录凭证（来源: %s），后续命令仍会以该凭证登录；如需彻底退出，请手动移除它。",
                        {ui::SanitizeForTerminal(where)}))
                 << "\n";
}

}  // namespace

core::Error RunLogout(core::cli::Command& c, const std::vector<std::string>&) {
  ui::RunContext ctx = GetRunContext(c);
  if (ctx.IsHuman() && !c.GetBool("yes") &&
      !ui::PromptConfirm("确认清除所有登录凭证？（密钥链 + .env + 二维码缓存）")) {
    return {};
  }
  CleanupNoticesOnTokenChange();

  core::StringList cleaned;
  core::StringList errors;
  if (!keychain::Delete()) cleaned.push_back("密钥链凭证");
  if (!keychain::DeleteDeviceID()) cleaned.push_back("密钥链设备ID");
  std::string env = token::GetWriteDotenvPath();
  if (platform::FileExists(env)) {
    if (core::Error err = platform::RemoveFile(env)) {
      errors.push_back(core::Format(".env 删除失败: %s", {err.message()}));
    } else {
      cleaned.push_back(env);
    }
  }
  if (std::string data = platform::DataDir(); !data.empty()) {
    if (RemoveIfPresent(platform::JoinPath(data, "login-qrcode.png"))) cleaned.push_back("二维码缓存");
    if (RemoveIfPresent(platform::JoinPath(data, "device_auth_state.json"))) cleaned.push_back("授权状态缓存");
  }

  if (ctx.IsJSON()) {
    core::Object data;
    data["cleaned"] = nullptr;  // an empty list is written as null
    if (!cleaned.empty()) data["cleaned"] = cleaned;
    if (!errors.empty()) data["errors"] = errors;
    WarnIfStillSignedIn();
    return core::WriteOk(data);
  }
  if (!cleaned.empty()) {
    ui::RenderMessage("已清除所有登录凭证", true);
    ui::RenderDetail(core::Object{{"已清理", cleaned}});
  } else {
    ui::RenderMessage("未发现需要清理的凭证", true);
  }
  for (const auto& e : errors) core::Stderr() << ui::kErrorStyle.Render("  ✗ " + e) << "\n";
  WarnIfStillSignedIn();
  return {};
}

}  // namespace cmd
