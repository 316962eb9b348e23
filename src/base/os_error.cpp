/*
 * Formats failed operating-system calls as "op path: reason" errors that keep the error_code, so
 * callers such as IsNotExist can test the kind of failure.
 */
#include "base/os_error.h"

#include <cerrno>

namespace base {

std::string OSErrorText(std::error_code ec) {
  std::string m = ec.message();
  // A second uppercase letter leaves the first alone, so acronyms keep their case.
  if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z' && (m.size() < 2 || !(m[1] >= 'A' && m[1] <= 'Z')))
    m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m;
}

Error OSError(std::string_view op, std::string_view path, std::error_code ec) {
  if (!ec) return Error();
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += OSErrorText(ec);
  return Error::OS(std::move(text), ec);
}

Error OSErrorFromErrno(std::string_view op, std::string_view path) {
  // errno 0 becomes EIO, so the result is never a no-error value.
  return OSError(op, path, std::error_code(errno ? errno : EIO, std::generic_category()));
}

bool IsNotExist(const Error& err) { return err.os_code() == std::errc::no_such_file_or_directory; }

}  // namespace base
