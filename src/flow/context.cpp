/*
 * Values live in a core::Object, so each write replaces a name's earlier value and each lookup is
 * a binary search.
 */
#include "flow/context.h"

#include "core/format.h"
#include "runtime/checks.h"

namespace flow {

void FlowContext::Merge(const core::Object& o) {
  for (const auto& [k, v] : o) values_[k] = v;
}

void FlowContext::MergeFlat(const core::Value& v) {
  if (v.is_object()) {
    Merge(v.as_object());
  } else if (!v.is_null()) {
    values_["_last_result"] = v;
  }
}

// Flag values are copied first and set entries second, so a set entry overrides a context value
// under the same key. A flag missing from the context is simply left out.
core::Result<core::Object> FlowContext::BuildParams(const core::CommandDef& def, const SetMap& set) const {
  core::Object params;
  for (const auto& f : def.flags) {
    std::string key = runtime::ParamName(f.name);
    if (auto it = values_.find(key); it != values_.end()) params[key] = it->second;
  }
  for (const auto& [key, value] : set) {
    if (value.empty() || value[0] != '$') {
      params[key] = value;
      continue;
    }
    std::string name = value.substr(1);
    auto it = values_.find(name);
    if (it == values_.end()) return core::Error::Plain(core::Format("set 引用 $%s 在上下文中不存在", {name}));
    params[key] = it->second;
  }
  return params;
}

core::Result<core::List> FlowContext::GetArray(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return core::Error::Plain(core::Format("上下文中不存在字段 %q", {name}));
  if (!it->second.is_list()) return core::Error::Plain(core::Format("字段 %q 不是数组类型", {name}));
  // to_list copies, so later changes to the context do not reach the returned list.
  return it->second.to_list();
}

}  // namespace flow
