/*
 * Turns an error code into a core Error carrying platform text, and returns an empty Error when no
 * code is set.
 */
#include "core/os_error.h"

#include <cerrno>

#include "platform/fs.h"

namespace core {

Error OSError(std::string_view op, std::string_view path, std::error_code ec) {
  if (!ec) return Error();
  return Error::Plain(platform::ErrorText(op, path, ec));
}

Error OSErrorFromErrno(std::string_view op, std::string_view path) {
  // A zero errno is replaced by EIO, so a failed call never reads as success.
  return OSError(op, path, std::error_code(errno ? errno : EIO, std::generic_category()));
}

}  // namespace core
