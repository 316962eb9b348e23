// Small readers of tool replies used throughout the manage handlers.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/handler_fail.h"
#include "core/registry.h"
#include "core/value.h"

namespace commands::manage {

using core::Fail;
// A handler's success with a one-line "message" (or other layout) hint.
core::HandlerResult Done(core::Value data, std::string summary, std::string layout = "message");

// The structured content of a tool result with byte fields decoded (an
// empty map when it is no map). Pass the result with std::move when it is
// not needed afterwards: the content is then decoded where it lies.
core::Object DecodedContent(core::Value result);
// Members of several alternative keys are looked up with core::FirstMember
// (core/reply_text.h).

}  // namespace commands::manage
