// `schema`: the index of registered commands and the flag schema of one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace core::cli {
class Command;
}

namespace cmd {

// True when `query` occurs in `text`, or its characters (code points) occur
// in `text` in order. An empty query always matches.
bool FuzzyContains(std::string_view text, std::string_view query);

// The index of every registered domain's commands, narrowed by `search`.
core::Value SchemaList(const std::string& search);

// The schema of one command path ("domain.action" in the flat layout,
// "service.domain.action" otherwise).
core::Result<core::Value> SchemaDetail(const std::string& path);

// Prints the value as JSON indented by two blanks, <>& unescaped, and a line end.
core::Error WriteIndentedJSON(const core::Value& v);

// Long help and examples of the command for the current layout and name.
std::string SchemaLong();
std::string SchemaExample();

// The `schema` command node for the root to attach.
std::unique_ptr<core::cli::Command> NewSchemaCommand();

}  // namespace cmd
