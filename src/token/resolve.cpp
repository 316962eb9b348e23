// Finding the token (credential store, .env, mcporter) and storing a new one.
#include <re2/re2.h>

#include <strings.h>
#include <chrono>
#include <cstdlib>

#include "core/format.h"
#include "core/identity.h"
#include "keychain/keychain.h"
#include "platform/config.h"
#include "platform/process.h"
#include "token/token.h"

namespace token {
namespace {

// Deadline for the mcporter run, so a tool that hangs bounds how long Resolve waits before falling
// through to the missing-token error.
constexpr std::chrono::seconds kMCPorterDeadline{20};

// The function-local static compiles the pattern once, on first use, and C++ makes that start
// thread-safe; (?i) matches the header name in any case, and the group takes everything after the
// colon, e.g. "  authorization: Bearer abc" captures "Bearer abc".
const RE2& AuthorizationPattern() {
  static const RE2 re(R"((?i)^\s*Authorization:\s*(.+)$)");
  return re;
}

}  // namespace

std::string GetMCPorterServiceName() {
  std::string name = core::TrimSpace(platform::GetConfig()->mcporter_service);
  return name.empty() ? "brivant-channel-mcp" : name;
}

std::string ParseAuthorizationFromOutput(const std::string& output) {
  size_t start = 0;
  // Lines are split by hand; `<=` lets the last line be examined when it has no trailing newline,
  // and an output ending in '\n' only adds an empty line that fails to match.
  while (start <= output.size()) {
    size_t nl = output.find('\n', start);
    if (nl == std::string::npos) nl = output.size();
    std::string line = output.substr(start, nl - start);
    start = nl + 1;
    std::string rest;
    if (!RE2::PartialMatch(line, AuthorizationPattern(), &rest)) continue;
    std::string value = core::TrimSpace(rest);
    // The scheme is compared case-insensitively and removed with the spaces after it, so "BEARER
    // abc " becomes "abc".
    if (value.size() >= 7 && strncasecmp(value.c_str(), "bearer ", 7) == 0) {
      value = core::TrimSpace(std::string_view(value).substr(7));
    }
    // A header whose value trims to empty does not end the search; the first non-empty value of
    // any later line still wins.
    if (!value.empty()) return value;
  }
  return "";
}

std::string TokenFromMCPorter() {
  platform::ProcessOptions opts;
  opts.argv = {"mcporter", "config", "get", GetMCPorterServiceName()};
  opts.timeout = kMCPorterDeadline;
  opts.out = platform::StreamMode::Capture;
  // Only standard output is parsed; standard error is discarded so its text can never be mistaken
  // for a header line.
  opts.err = platform::StreamMode::Discard;
  auto res = platform::Processes().Run(opts);
  if (!res.ok() || !res->Succeeded()) return "";
  return ParseAuthorizationFromOutput(res->out);
}

std::string TokenMissingMessage() {
  return core::Format(
      "未登录（已查密钥链 → .env 文件）。\n请执行 `%s` 登录（扫码授权）。\n登录后自检：执行 `%s`。\n"
      "若存在旧版 .env 文件（%s），仍会作为 fallback 读取。",
      {core::CLICommand({"login"}), core::CLICommand({"login", "status"}), GetDotenvPath()});
}

core::Result<Resolved> Resolve() {
  // The fixed order is credential store, .env read path, then mcporter; a credential-store error
  // counts as no token and falls through instead of being reported.
  if (auto stored = keychain::Get(); stored.ok() && !stored->empty()) {
    return Resolved{*stored, kSourceKeychain};
  }
  if (std::string t = ReadTokenFromDotenv(); !t.empty()) return Resolved{t, kSourceDotenv};
  if (std::string t = TokenFromMCPorter(); !t.empty()) return Resolved{t, kSourceMCPorter};
  return core::Error::Plain(TokenMissingMessage());
}

core::Object StoredToken::ToJSON() const {
  core::Object out{{"keychainOk", keychain_ok}, {"keychainMessage", keychain_message}};
  if (dotenv_fallback) {
    out["dotenvFallback"] = true;
    out["dotenvPath"] = dotenv_path;
  }
  return out;
}

core::Result<StoredToken> PersistToken(const std::string& token) {
  core::Error store_err = keychain::Set(token);
  if (!store_err) return StoredToken{true, "已写入系统密钥链", false, ""};
  // The fallback always writes to the write path, which can differ from the read path Resolve uses
  // when $MIVO_ORBIX_DOTENV is set.
  const std::string path = GetWriteDotenvPath();
  core::Error file_err = WriteDotenvKey(path, kDotenvTokenKey, token);
  if (!file_err) {
    return StoredToken{false, core::Format("密钥链不可用（%v），已降级写入 .env", {store_err}), true, path};
  }
  // Reached only when both writes failed, and both errors go into the text.
  return core::Error::Plain(core::Format("写入失败：密钥链不可用（%v），.env 也写入失败（%v）", {store_err, file_err}));
}

}  // namespace token
