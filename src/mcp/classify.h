// Classification of failed tool calls into CLIErrors, and the tests for
// "the sign-in is no longer valid". Pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/value.h"

namespace mcp {

// Non-200 HTTP status with its body.
core::CLIError ClassifyHTTPError(int64_t status, const std::string& body);
// JSON-RPC "error" object: its message text and its "code" member as it
// arrived (null when absent).
core::CLIError ClassifyMCPError(const std::string& message, const core::Value& code);
// Non-zero "retCode" in the result's meta data.
core::CLIError ClassifyRetCodeError(int64_t code, const std::string& message);
// A result with "isError" true.
core::CLIError ParseMCPBusinessError(const core::Value& result);

// Short text for a backend parameter-check failure.
std::string SimplifyValidationError(const std::string& message);
// Integer of a loosely typed value (see the .cpp), 0 when none.
int64_t ToIntOrZero(const core::Value& v);
// One of the sign-in failure keywords occurs in the lower-cased message.
bool ContainsTokenKeywords(const std::string& message);
bool IsAuthRetCode(int64_t code);
// Whether a failure text (and optional code, null for none) means the
// sign-in is no longer valid.
bool IsLikelyTokenAuthFailure(const std::string& message, const core::Value& code = {});
// Hint for well-known failures; "" when none applies.
std::string BuildKnownIssueHint(const std::string& message, const core::Value& code = {});

// "登录可能已过期，请执行 `<bin> login` 重新登录"
std::string ReloginHint();

}  // namespace mcp
