// Failures of operating-system calls as core::Error values.
#pragma once

#include <string_view>
#include <system_error>

#include "core/error.h"

namespace core {

// "op path: text of ec" as a plain error; no error when ec is zero.
Error OSError(std::string_view op, std::string_view path, std::error_code ec);
// The same for the current errno.
Error OSErrorFromErrno(std::string_view op, std::string_view path);

}  // namespace core
