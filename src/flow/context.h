// The context of a running flow: one map of named values that every step
// reads and extends, saved with every pause and answered at the end.
#pragma once

#include <string>

#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"
#include "flow/def.h"

namespace flow {

class FlowContext {
 public:
  FlowContext() = default;
  explicit FlowContext(core::Object values) : values_(std::move(values)) {}

  void Set(const std::string& name, core::Value v) { values_[name] = std::move(v); }
  // Every key of the object, replacing equal names.
  void Merge(const core::Object& o);
  // An object is merged; any other non-null value goes under "_last_result";
  // null changes nothing.
  void MergeFlat(const core::Value& v);
  core::Object Snapshot() const { return values_; }
  void Restore(const core::Object& o) { values_ = o; }
  const core::Object& values() const { return values_; }

  // The handler's parameters for a command: the context value under each
  // flag's parameter name (type kept), then the step's `set` entries ("$name"
  // takes a context value of any type, anything else is a literal text; keys
  // as written). A missing "$" name: "set 引用 $%s 在上下文中不存在".
  core::Result<core::Object> BuildParams(const core::CommandDef& def, const SetMap& set) const;

  // The list stored under the name (any list kind, as a generic list):
  // "上下文中不存在字段 %q" or "字段 %q 不是数组类型".
  core::Result<core::List> GetArray(const std::string& name) const;

 private:
  core::Object values_;
};

}  // namespace flow
