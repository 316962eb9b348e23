// Errors as values: the CLIError record, plain errors, wrapping (%w) and
// exit sentinels, plus a small Result<T>. They sit below every other module
// (the operating-system wrappers report with them too); the layers above use
// them through core/error.h, under the names core::Error, core::Result,
// core::CLIError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace base {

// Error types and their exit statuses.
inline constexpr const char* kErrValidation = "validation";
inline constexpr const char* kErrAuth = "auth";
inline constexpr const char* kErrPermission = "permission";
inline constexpr const char* kErrNetwork = "network";
inline constexpr const char* kErrAPI = "api_error";
inline constexpr const char* kErrInternal = "internal";
inline constexpr const char* kErrNotFound = "not_found";

// Exit status of an error type; 1 for a type not in the table.
int ExitCodeForType(const std::string& type);

struct CLIError {
  std::string type;
  std::string message;
  std::string hint;
  int64_t code = 0;

  int ExitCode() const { return ExitCodeForType(type); }
  CLIError WithHint(std::string h) const {
    CLIError c = *this;
    c.hint = std::move(h);
    return c;
  }
  CLIError WithCode(int64_t c) const {
    CLIError e = *this;
    e.code = c;
    return e;
  }
};

CLIError NewCLIError(std::string type, std::string message);
CLIError Validation(std::string message);
CLIError APIError(std::string message);
CLIError AuthError(std::string message);
CLIError NetworkError(std::string message);

// An error value. Default-constructed means "no error".
class Error {
 public:
  Error() = default;
  Error(const CLIError& c);  // NOLINT: implicit on purpose, handlers return records
  static Error Plain(std::string text);
  // A wrapper whose text is `text` and which keeps `inner` attached (%w).
  static Error Wrap(std::string text, const Error& inner);
  // Exit sentinel carrying only a status (text "exit:N").
  static Error ExitSentinel(int code);
  // A failed operating-system call: `text` as shown, `code` kept for
  // callers that act on the kind of failure (a missing file, a held lock).
  static Error OS(std::string text, std::error_code code);

  explicit operator bool() const { return node_ != nullptr; }
  // The error's text; for a CLIError its message alone.
  std::string message() const;

  // The CLIError this error is or wraps (the record itself), or null.
  const CLIError* cli() const;
  // The CLIError this error itself is (not one it merely wraps), or null.
  const CLIError* own_cli() const { return node_ ? node_->cli.get() : nullptr; }
  // Status carried by a sentinel in the chain, or nullopt.
  std::optional<int> sentinel() const;
  bool is(const Error& other) const;  // identity anywhere in the chain
  // Code of the operating-system failure in the chain; empty when none.
  std::error_code os_code() const;

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const CLIError> cli;
    int sentinel = -1;  // >= 0 for exit sentinels
    std::error_code os;
    std::shared_ptr<const Node> wrapped;
  };
  std::shared_ptr<const Node> node_;
};

// Go-style "%w": replaces "%w" in fmt with inner.message() and wraps inner.
Error Wrapf(const std::string& fmt, const Error& inner);

// Fixed sentinels recognised by identity.
const Error& ErrExit0();
const Error& ErrExit1();
inline Error NewExitError(int code) { return Error::ExitSentinel(code); }

// AsCLIError: the wrapped record, or an "internal" record with the error's
// text; nullopt for no error.
std::optional<CLIError> AsCLIError(const Error& e);

// 0 for none/ErrExit0, 1 for ErrExit1, a sentinel's code, else -1.
int ExitCodeFromError(const Error& e);

template <class T>
class Result {
 public:
  Result(T v) : val_(std::move(v)) {}      // NOLINT
  Result(Error e) : err_(std::move(e)) {}  // NOLINT
  Result(const CLIError& c) : err_(c) {}   // NOLINT
  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }
  T& value() { return *val_; }
  const T& value() const { return *val_; }
  T& operator*() { return *val_; }
  const T& operator*() const { return *val_; }
  T* operator->() { return &*val_; }
  const T* operator->() const { return &*val_; }
  T value_or(T d) const { return ok() ? *val_ : std::move(d); }

 private:
  std::optional<T> val_;
  Error err_;
};

}  // namespace base
