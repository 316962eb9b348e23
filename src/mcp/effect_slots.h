// Plumbing of the effects bundle: the slot behind DefaultCaller(). Only
// src/effects/ (and client.cpp) include this.
#pragma once

#include <memory>

#include "mcp/client.h"

namespace mcp::slots {

// Puts in `c` (null restores the HTTP client); returns the one replaced.
std::shared_ptr<Caller> ExchangeCaller(std::shared_ptr<Caller> c);

}  // namespace mcp::slots
