#include "commands/manage/reply.h"

#include "channel/convert.h"
#include "commands/manage/helpers.h"

namespace commands::manage {

core::HandlerResult Done(core::Value data, std::string summary, std::string layout) {
  core::DisplayHint hint;
  hint.layout = std::move(layout);
  hint.summary = std::move(summary);
  return {std::move(data), std::move(hint), {}};
}

core::Object DecodedContent(core::Value result) {
  core::Value v(channel::GetStructuredContent(std::move(result)));
  channel::DecodeBytesFieldsInPlace(v);
  return std::move(v.as_object());
}

const core::Value* FirstListItem(const core::Value& m, std::string_view key) {
  const core::Value* v = m.find(key);
  if (!v || v->kind() != core::Kind::List || v->as_list().empty()) return nullptr;
  return &v->as_list().front();
}

const core::Value* FirstNonNull(const core::Value& m,
                                std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (const core::Value* v = m.find_non_null(key)) return v;
  }
  return nullptr;
}

const core::Value* FirstNonEmpty(const core::Value& m,
                                 std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const core::Value* v = m.find(key);
    if (!IsEmptyStr(v)) return v;
  }
  return nullptr;
}

const core::Value* FirstMap(const core::Value& m, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const core::Value* v = m.find(key);
    if (v && v->is_object()) return v;
  }
  return nullptr;
}

}  // namespace commands::manage
