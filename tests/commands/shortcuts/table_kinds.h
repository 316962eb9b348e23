// The value type a table's flag should have, by the sets naming its
// integer, list and switch flags (any other flag takes text).
#pragma once

#include <set>
#include <string>

#include "core/cli.h"

namespace commands::shortcuts {

struct FlagKinds {
  std::set<std::string> ints, lists, bools;

  core::cli::FlagKind Of(const std::string& name) const {
    if (ints.count(name)) return core::cli::FlagKind::Int;
    if (lists.count(name)) return core::cli::FlagKind::StringArray;
    if (bools.count(name)) return core::cli::FlagKind::Bool;
    return core::cli::FlagKind::String;
  }
};

}  // namespace commands::shortcuts
