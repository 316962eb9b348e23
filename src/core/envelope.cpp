#include "core/envelope.h"

#include <ostream>

#include "core/io.h"
#include "core/json.h"

namespace core {

Error WriteOk(const Value& data) {
  Object env;
  env["success"] = true;
  env["data"] = data;
  auto r = WriteJSON(Value(std::move(env)));
  if (!r.ok()) {
    Stdout() << "{\"success\":false,\"error\":{\"type\":\"internal\",\"message\":"
             << QuoteJSON("JSON encode error: " + r.error().message()) << "}}\n";
    Stdout().flush();
    return NewExitError(5);
  }
  Stdout() << *r << "\n";
  Stdout().flush();
  return ErrExit0();
}

Object ErrorJSON(const CLIError& rec) {
  Object o;
  o["type"] = rec.type;
  o["message"] = rec.message;
  if (!rec.hint.empty()) o["hint"] = rec.hint;
  if (rec.code != 0) o["code"] = rec.code;
  return o;
}

Error WriteError(const Error& err) {
  auto rec = AsCLIError(err);
  if (!rec) rec = NewCLIError(kErrInternal, "unknown error");
  Object env;
  env["success"] = false;
  env["error"] = ErrorJSON(*rec);
  Stdout() << MarshalJSON(Value(std::move(env))) << "\n";
  Stdout().flush();
  return NewExitError(rec->ExitCode());
}

Error WriteFail(const std::string& type, const std::string& message) {
  return WriteError(NewCLIError(type, message));
}

}  // namespace core
