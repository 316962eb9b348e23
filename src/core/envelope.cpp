/*
 * Writes JSON envelopes to standard output and returns the exit sentinel for each one. WriteOk
 * streams its data straight into the envelope, while WriteError turns any error into a CLIError
 * record before printing it.
 */
#include "core/envelope.h"

#include <ostream>

#include "core/io.h"
#include "core/json.h"

namespace core {

Error WriteOk(const Value& data) {
  // {"data":...,"success":true}, the data written as it is encoded: a large
  // answer is never held twice.
  std::ostream& out = Stdout();
  // The check comes before anything is written, so a failed encode never leaves half an envelope
  // on standard output.
  if (Error err = CheckJSON(data)) {
    out << "{\"success\":false,\"error\":{\"type\":\"internal\",\"message\":"
        << QuoteJSON("JSON encode error: " + err.message()) << "}}\n";
    out.flush();
    return NewExitError(5);
  }
  out << "{\"data\":";
  (void)WriteJSONTo(out, data);
  out << ",\"success\":true}\n";
  out.flush();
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
  // An error that is not a CLIError is reported as an internal "unknown error", and the exit
  // status comes from that record.
  if (!rec) rec = NewCLIError(kErrInternal, "unknown error");
  Object env;
  env["success"] = false;
  env["error"] = ErrorJSON(*rec);
  Stdout() << MarshalJSON(Value(std::move(env))) << "\n";
  Stdout().flush();
  return NewExitError(rec->ExitCode());
}

Error WriteFail(const std::string& type, const std::string& message) { return WriteError(NewCLIError(type, message)); }

}  // namespace core
