// The failed handler result shared by every command domain.
#pragma once

#include <optional>
#include <utility>

#include "core/registry.h"

namespace core {

// A handler's failure: no data, no hint.
inline HandlerResult Fail(Error e) { return {Value(), std::nullopt, std::move(e)}; }

}  // namespace core
