/*
 * Turns failed tool-call outcomes into core::CLIError values that carry a type, message, hint and
 * code, and decides whether a failure text or code means the sign-in is no longer valid. Each
 * public classifier chooses core::kErrAuth with a re-login hint, or core::kErrAPI or
 * core::kErrNetwork. The sign-in test combines three checks: the numeric code against
 * kAuthRetCodes, a case-insensitive retcode pattern in the text, and a keyword search on a
 * lower-cased copy of the text. On the return-code paths, RewriteMessage may replace the service
 * text before the message is shown and the hint is built. There is no shared state apart from
 * regexes compiled once as function-local statics.
 */
#include "mcp/classify.h"

#include <re2/re2.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/format.h"
#include "core/identity.h"
#include "core/number.h"
#include "core/reply_text.h"
#include "core/utf8.h"

namespace mcp {
namespace {

// Service return codes that mean the sign-in is no longer valid.
constexpr std::array<int64_t, 5> kAuthRetCodes = {8001, 8003, 8011, 100007, 401};

// Every entry is lower case because ContainsTokenKeywords searches a lower-cased copy of the
// message; an entry with an upper-case letter could never match.
constexpr std::array<std::string_view, 8> kTokenFailureKeywords = {
    "auth failed",    "orbix auth failed", "invalid authorization", "decode ticket fail",
    "invalid ticket", "token expired",     "unauthorized",          "not authorized"};

const RE2& RetCodePattern() {
  // Matches "retcode" in any case, optional spaces, "=" or ":", then only 8011 or 100007 followed
  // by a word boundary. For example, "RetCode: 8011" matches, while "retcode=80110" and
  // "retcode=8001" do not.
  static const RE2 re(R"((?i)retcode\s*[=:]\s*(8011|100007)\b)");
  return re;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The fixed rewrites of service messages on the return-code paths.
std::string RewriteMessage(int64_t code, const std::string& message) {
  // The order of checks decides the result. Code 155 replaces any message. Next, the
  // backend-forwarding text is replaced whatever the code is. Only code 8010 with "validate
  // failed" in the text is shortened. Any other message is returned unchanged.
  if (code == 155) return "操作的帖子/评论不存在或已被删除";
  if (Contains(message, "请求发送给后端Server失败")) return "请求发送给后端服务失败，请稍后重试";
  if (code == 8010 && Contains(message, "validate failed")) return SimplifyValidationError(message);
  return message;
}

// Every classifier in this file builds its error through this helper; callers that have no numeric
// code pass 0.
core::CLIError Make(const char* type, std::string message, std::string hint, int64_t code) {
  core::CLIError e = core::NewCLIError(type, std::move(message));
  e.hint = std::move(hint);
  e.code = code;
  return e;
}

}  // namespace

std::string ReloginHint() {
  return core::Format("登录可能已过期，请执行 `%s` 重新登录", {core::CLICommand({"login"})});
}

bool IsAuthRetCode(int64_t code) {
  for (int64_t c : kAuthRetCodes) {
    if (c == code) return true;
  }
  return false;
}

// Reads the value through core::ReplyInt with kWholeTextInt. Null, or anything ReplyInt cannot
// read, gives 0, and 0 is not in kAuthRetCodes.
int64_t ToIntOrZero(const core::Value& v) { return core::ReplyInt(v, core::kWholeTextInt).value_or(0); }

bool ContainsTokenKeywords(const std::string& message) {
  // core::ToLowerASCII leaves non-ASCII bytes as they are, which does not matter because every
  // keyword is ASCII.
  const std::string lower = core::ToLowerASCII(message);
  for (auto k : kTokenFailureKeywords) {
    if (Contains(lower, k)) return true;
  }
  return false;
}

bool IsLikelyTokenAuthFailure(const std::string& message, const core::Value& code) {
  // The first check that passes wins. For example, with a null code and the message "Token
  // Expired": the code becomes 0 and fails, the pattern finds no retcode, and the lowered "token
  // expired" matches, so the result is true.
  if (IsAuthRetCode(ToIntOrZero(code))) return true;
  if (RE2::PartialMatch(message, RetCodePattern())) return true;
  return ContainsTokenKeywords(message);
}

std::string BuildKnownIssueHint(const std::string& message, const core::Value& code) {
  if (IsLikelyTokenAuthFailure(message, code)) {
    return core::Format("鉴权失败，请执行 `%s` 重新登录。", {core::CLICommand({"login"})});
  }
  // The first phrase is matched with its case as given; the second is matched on the lower-cased
  // text, so "Can Not Kick Agent" also matches.
  if (Contains(message, "agent不能被禁言") || Contains(core::ToLowerASCII(message), "can not kick agent")) {
    return "这是业务限制，不是 skill 调用链路问题。请改测非 agent 成员。";
  }
  return "";
}

std::string SimplifyValidationError(const std::string& message) {
  static const RE2 parse_int(R"(parse (\S+) to int64 fail)");
  static const RE2 error_at(R"re(Error at "([^"]+)")re");
  std::string word;
  // A "parse X to int64 fail" text takes precedence over an "Error at" path. For example, "parse
  // abc to int64 fail" captures "abc" and reports it as an invalid ID.
  if (RE2::PartialMatch(message, parse_int, &word)) {
    return "参数格式错误：\"" + word + "\" 不是有效的 ID（应为纯数字）";
  }
  std::string path;
  if (RE2::PartialMatch(message, error_at, &path)) {
    // Keeps only the last segment of the path. For example, Error at "/sign/guild_id" becomes
    // "sign/guild_id", then the field "guild_id". A path with no slash is used whole.
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    size_t slash = path.rfind('/');
    std::string field = slash == std::string::npos ? path : path.substr(slash + 1);
    return core::Format("参数校验失败：字段 %s 格式不正确", {field});
  }
  // Returned when neither pattern occurs in the message.
  return "请求参数校验失败，请检查参数格式";
}

core::CLIError ClassifyHTTPError(int64_t status, const std::string& body) {
  // 401 and 403 become auth errors that keep the body. 429 and any status of 500 or above become
  // network errors whose message drops the body. Every other status, such as 404, is an API error
  // with the body and no hint. The code is always the HTTP status.
  if (status == 401 || status == 403) {
    return Make(core::kErrAuth, core::Format("HTTP %d: %s", {status, body}), ReloginHint(), status);
  }
  if (status == 429) {
    return Make(core::kErrNetwork, "HTTP 429: 请求过于频繁", "请稍后重试", 429);
  }
  if (status >= 500) {
    return Make(core::kErrNetwork, core::Format("HTTP %d: 服务端错误", {status}), "服务端异常，请稍后重试", status);
  }
  return Make(core::kErrAPI, core::Format("HTTP %d: %s", {status, body}), "", status);
}

core::CLIError ClassifyMCPError(const std::string& message, const core::Value& code) {
  std::string hint = BuildKnownIssueHint(message, code);
  // The JSON-RPC code is a loosely typed Value, so it is printed with %v in the message and the
  // error's numeric code stays 0 in both branches.
  if (IsLikelyTokenAuthFailure(message, code)) {
    return Make(core::kErrAuth, core::Format("鉴权失败 (%v): %s", {code, message}), hint, 0);
  }
  return Make(core::kErrAPI, core::Format("服务端错误 (%v): %s", {code, message}), hint, 0);
}

core::CLIError ClassifyRetCodeError(int64_t code, const std::string& message) {
  // The keyword test runs on the raw message. This auth branch skips RewriteMessage and uses the
  // fixed re-login hint instead of BuildKnownIssueHint.
  if (IsAuthRetCode(code) || ContainsTokenKeywords(message)) {
    return Make(core::kErrAuth, core::Format("调用失败 (retCode=%d): %s", {code, message}), ReloginHint(), code);
  }
  // The rewritten text is both the text shown and the input for the hint.
  const std::string shown = RewriteMessage(code, message);
  return Make(core::kErrAPI, core::Format("调用失败 (retCode=%d): %s", {code, shown}),
              BuildKnownIssueHint(shown, core::Value(code)), code);
}

core::CLIError ParseMCPBusinessError(const core::Value& result) {
  // Static null, so that ret_value can bind a reference even when the meta object or retCode is
  // absent.
  static const core::Value kNull;
  const core::Value* meta = nullptr;
  // meta is set only when both _meta and its AdditionalFields are objects; otherwise the message
  // comes from "content" and the code is 0.
  if (const core::Value* m = result.find("_meta"); m && m->is_object()) {
    if (const core::Value* f = m->find("AdditionalFields"); f && f->is_object()) meta = f;
  }
  const core::Value* ret_raw = meta ? meta->find("retCode") : nullptr;
  const core::Value& ret_value = ret_raw ? *ret_raw : kNull;
  std::string message = meta ? core::FirstReplyText(*meta, {"errMsg"}, core::kTextOnly) : "";
  // When errMsg is missing or empty, the message is the first content item whose "type" is the
  // string "text" and whose "text" is a string. Items that do not fit are skipped.
  if (message.empty()) {
    const core::Value* content = result.find("content");
    if (content && content->is_list()) {
      for (const core::Value& item : content->to_list()) {
        const core::Value* type = item.find("type");
        const core::Value* text = item.find("text");
        if (type && type->is_string() && type->as_string() == "text" && text && text->is_string()) {
          message = text->as_string();
          break;
        }
      }
    }
  }
  // A missing retCode gives 0, shown as "retCode=0".
  const int64_t code = ToIntOrZero(ret_value);
  const std::string shown = RewriteMessage(code, message);
  // Unlike ClassifyRetCodeError, the keyword test here runs on the rewritten text.
  if (IsAuthRetCode(code) || ContainsTokenKeywords(shown)) {
    return Make(core::kErrAuth, core::Format("业务错误 (retCode=%d): %s", {code, shown}), ReloginHint(), code);
  }
  return Make(core::kErrAPI, core::Format("业务错误 (retCode=%d): %s", {code, shown}),
              BuildKnownIssueHint(shown, ret_value), code);
}

}  // namespace mcp
