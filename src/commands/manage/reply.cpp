/*
 * Builds the manage handlers' success result and reads a tool result's structured content with its
 * byte fields decoded.
 */
#include "commands/manage/reply.h"

#include "channel/convert.h"
#include "commands/manage/helpers.h"

namespace commands::manage {

// The third member is left empty, which means no error.
core::HandlerResult Done(core::Value data, std::string summary, std::string layout) {
  core::DisplayHint hint;
  hint.layout = std::move(layout);
  hint.summary = std::move(summary);
  return {std::move(data), std::move(hint), {}};
}

// The map is moved out of the decoded value, so it is not copied.
core::Object DecodedContent(core::Value result) {
  core::Value v(channel::GetStructuredContent(std::move(result)));
  channel::DecodeBytesFieldsInPlace(v);
  return std::move(v.as_object());
}

}  // namespace commands::manage
