// The checks every way of running a registered command shares: the flag
// checks on a parameter map, the rewording of service errors by a command's
// error table, and a command's effective risk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/registry.h"

namespace runtime {

// Which flag checks apply. The runner checks the unsigned id pattern and names
// the flag in full in its missing-value message; a flow step does neither.
enum class FlagCheckStyle { Runner, Flow };

// The first violation of the flag definitions by the parameter map (each
// flag read under its name with "-" turned into "_"), as a validation
// record: a required flag that is missing, null or whose "%v" text is empty;
// a value outside the allowed ones; (runner) a value that is not a plain
// unsigned number where the pattern is UnsignedID.
std::optional<core::CLIError> CheckFlags(const core::Object& params, const std::vector<core::FlagDef>& flags,
                                         FlagCheckStyle style = FlagCheckStyle::Runner);

// Rewords a failure whose code matches one of the definitions: the first
// match gives an "api_error" with its message, the same code and its hint
// (when not empty). Anything else comes back as it is.
core::Error ApplyCommandErrors(const core::Error& err, const std::vector<core::ErrorDef>& defs);

// The declared risk, else Read for the groups "read" and "query", Write for
// the group "write", else None.
core::Risk EffectiveRisk(const core::CommandDef& def);

// The parameter name of a flag: "-" replaced by "_".
std::string ParamName(const std::string& flag_name);

}  // namespace runtime
