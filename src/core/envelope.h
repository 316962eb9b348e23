// JSON envelopes on standard output and the exit sentinels they return.
#pragma once

#include "core/error.h"
#include "core/value.h"

namespace core {

// Prints {"data":X,"success":true} and a line break; returns ErrExit0. When
// the data cannot be encoded the fixed failure text is printed instead and
// the status is 5.
Error WriteOk(const Value& data);
// Prints the error envelope of AsCLIError(err); returns the status sentinel.
Error WriteError(const Error& err);
// The envelope's error member: {"type","message"} plus "hint" when set and
// "code" when not 0.
Object ErrorJSON(const CLIError& rec);
// WriteError of a new record of that type and message.
Error WriteFail(const std::string& type, const std::string& message);

}  // namespace core
