/*
 * Builds errors as immutable chains of shared nodes: each constructor makes one node, and Wrap
 * links a new node in front of the inner one. Every query walks the chain from the outside in.
 * Copies share nodes, so is() compares node addresses, which is how the two static exit sentinels
 * are recognised.
 */
#include "base/error.h"

#include <map>

namespace base {

int ExitCodeForType(const std::string& type) {
  static const std::map<std::string, int> kExitCodes = {
      {kErrValidation, 2}, {kErrAuth, 3},     {kErrPermission, 3}, {kErrNetwork, 4},
      {kErrAPI, 1},        {kErrInternal, 5}, {kErrNotFound, 1},
  };
  auto it = kExitCodes.find(type);
  // Unknown or empty types fall back to 1, the same status as api_error and not_found.
  return it == kExitCodes.end() ? 1 : it->second;
}

CLIError NewCLIError(std::string type, std::string message) {
  return CLIError{std::move(type), std::move(message), "", 0};
}
CLIError Validation(std::string m) { return NewCLIError(kErrValidation, std::move(m)); }
CLIError APIError(std::string m) { return NewCLIError(kErrAPI, std::move(m)); }
CLIError AuthError(std::string m) { return NewCLIError(kErrAuth, std::move(m)); }
CLIError NetworkError(std::string m) { return NewCLIError(kErrNetwork, std::move(m)); }

Error::Error(const CLIError& c) {
  auto n = std::make_shared<Node>();
  n->text = c.message;
  // The text mirrors the record's message, so message() never has to look at the record.
  n->cli = std::make_shared<const CLIError>(c);
  node_ = n;
}

Error Error::Plain(std::string text) {
  Error e;
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  e.node_ = n;
  return e;
}

Error Error::Wrap(std::string text, const Error& inner) {
  Error e;
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->wrapped = inner.node_;
  e.node_ = n;
  return e;
}

Error Error::ExitSentinel(int code) {
  Error e;
  auto n = std::make_shared<Node>();
  n->text = "exit:" + std::to_string(code);
  n->sentinel = code;
  e.node_ = n;
  return e;
}

Error Error::OS(std::string text, std::error_code code) {
  Error e;
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->os = code;
  e.node_ = n;
  return e;
}

std::error_code Error::os_code() const {
  for (auto n = node_.get(); n; n = n->wrapped.get())
    if (n->os) return n->os;
  return {};
}

std::string Error::message() const { return node_ ? node_->text : std::string(); }

const CLIError* Error::cli() const {
  for (auto n = node_.get(); n; n = n->wrapped.get())
    if (n->cli) return n->cli.get();
  return nullptr;
}

std::optional<int> Error::sentinel() const {
  // Because -1 marks a non-sentinel node, a sentinel with status 0 is still found.
  for (auto n = node_.get(); n; n = n->wrapped.get())
    if (n->sentinel >= 0) return n->sentinel;
  return std::nullopt;
}

bool Error::is(const Error& other) const {
  // A no-error value matches only another no-error value: Error().is(Error()) is true, but no real
  // error is(Error()).
  if (!other.node_) return !node_;
  for (auto n = node_.get(); n; n = n->wrapped.get())
    if (n == other.node_.get()) return true;
  return false;
}

Error Wrapf(const std::string& fmt, const Error& inner) {
  std::string text;
  auto pos = fmt.find("%w");
  if (pos == std::string::npos) {
    text = fmt;
  } else {
    // Only the first "%w" is replaced: "load: %w" with inner "boom" gives "load: boom". A format
    // without %w keeps its own text but still wraps inner.
    text = fmt.substr(0, pos) + inner.message() + fmt.substr(pos + 2);
  }
  return Error::Wrap(std::move(text), inner);
}

const Error& ErrExit0() {
  // One static node per sentinel, so is(ErrExit0()) matches this value or wraps of it, not a fresh
  // NewExitError(0).
  static const Error e = Error::ExitSentinel(0);
  return e;
}
const Error& ErrExit1() {
  static const Error e = Error::ExitSentinel(1);
  return e;
}

std::optional<CLIError> AsCLIError(const Error& e) {
  if (!e) return std::nullopt;
  if (const CLIError* c = e.cli()) return *c;
  // An error with no record in its chain becomes internal, which the table maps to exit status 5.
  return NewCLIError(kErrInternal, e.message());
}

int ExitCodeFromError(const Error& e) {
  if (!e) return 0;
  if (e.is(ErrExit0())) return 0;
  if (e.is(ErrExit1())) return 1;
  if (auto s = e.sentinel()) return *s;
  return -1;
}

}  // namespace base
