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
// The first element of the list under `key` when it is a non-empty list.
const core::Value* FirstListItem(const core::Value& m, std::string_view key);
// The value of the first alias key that is present and not null.
const core::Value* FirstNonNull(const core::Value& m, std::initializer_list<std::string_view> keys);
// The value of the first alias key that is not empty by IsEmptyStr.
const core::Value* FirstNonEmpty(const core::Value& m,
                                 std::initializer_list<std::string_view> keys);
// The first alias key whose value is a map.
const core::Value* FirstMap(const core::Value& m, std::initializer_list<std::string_view> keys);

}  // namespace commands::manage
