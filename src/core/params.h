// The parameter map of a command run: input from standard input merged with
// the flags set on the command line, and tolerant typed getters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace core {
namespace cli {
class Command;
}

// Flag names that never become parameters.
bool IsReservedFlag(std::string_view name);

// Reads one JSON object from standard input when input is redirected or
// piped with data waiting; an empty map otherwise. Errors are plain errors
// (the runner reports them as validation).
Result<Object> ReadInput();
// The parsing half of ReadInput: trims, parses one object (null gives an
// empty map), refuses a "token" key and drops internal "__" keys.
Result<Object> ParseInput(std::string_view text);

// `input` overlaid by the flags set on the command line (name order,
// reserved flags skipped, "-" in names turned into "_"). Texts for scalar
// flags, a StringList for repeatable text flags. Pass `input` with
// std::move when it is not needed afterwards.
Object ResolveParams(cli::Command& cmd, Object input);

// One flag set on the command line, as ResolveParams consumes it.
struct SetFlag {
  std::string name;
  bool is_list = false;
  std::string text;               // scalar flags
  std::vector<std::string> list;  // repeatable text flags
};
// The merge itself, on an explicit list of set flags (any order).
Object MergeParams(Object input, std::vector<SetFlag> flags);

// The value's "%v" text trimmed; `def` when missing or null.
std::string OptionalStr(const Object& m, std::string_view key, std::string_view def);
// OptionalStr with an empty default.
std::string GetStr(const Object& m, std::string_view key);
// Integer from an integer, a double (truncated), or a text that is exactly
// a signed decimal integer after trimming; `def` otherwise.
int64_t GetInt(const Object& m, std::string_view key, int64_t def);
// Boolean from a boolean, a double (not 0), or a text ("true", "1", "yes",
// any case, trimmed; other texts false); `def` otherwise.
bool GetBool(const Object& m, std::string_view key, bool def);
// Texts of a list value ("%v" of each item, null as "<nil>"); none for
// anything that is not a list.
std::optional<std::vector<std::string>> GetStringSlice(const Object& m, std::string_view key);
// The object items of a list value; none for anything that is not a list.
std::optional<std::vector<Object>> GetMapSlice(const Object& m, std::string_view key);

}  // namespace core
