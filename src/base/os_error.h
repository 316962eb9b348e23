// Failures of operating-system calls as error values.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace base {

// Lower-case text of an error code ("no such file or directory").
std::string OSErrorText(std::error_code ec);

// "op path: text of ec", keeping ec (Error::os_code); no error when ec is
// zero.
Error OSError(std::string_view op, std::string_view path, std::error_code ec);
// The same for the current errno.
Error OSErrorFromErrno(std::string_view op, std::string_view path);

// True when the failure in `err` is a missing file or folder.
bool IsNotExist(const Error& err);

}  // namespace base
