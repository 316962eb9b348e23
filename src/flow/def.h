// Flow files: a YAML document that chains registered commands through one
// context of named values. This header holds the parsed form, loading with
// the structural checks, the resolution of "service.domain.command" action
// names and the lint behind `flow validate`.
//
//   name: pick-a-channel            # required
//   description: 选择版块并查看帖子
//   version: 1                      # integer; 0 or absent means 1
//   inputs:
//     - {name: guild_id, desc: 频道 ID, required: true}
//   steps:
//     - run: {action: kiv.manage.get-guild-channel-list}
//     - pick: {field: channels, show: [channel_name]}
//     - run: {action: kiv.feed.get-channel-timeline-feeds}
//
// Where a text is expected any scalar is read as its text ("10", "true");
// an empty value or "~" is absent. Integers and truth values must be plain
// YAML scalars of that kind (a quoted "3" is text). Lists and maps must have
// that shape. Duplicate keys are refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"

namespace flow {

struct InputDef {
  std::string name;
  std::string desc;
  bool required = false;
  std::string default_value;
};

// Parameter overrides of a step: a value beginning with "$" names a context
// value, any other value is a literal text.
using SetMap = std::map<std::string, std::string>;

struct RunStep {
  std::string action;
  SetMap set;
  std::string hint;
};

struct PickStep {
  std::string field;
  std::vector<std::string> fields;
  std::vector<std::string> show;
  std::string hint;
};

struct PromptStep {
  std::string message;
  std::vector<std::string> need;
};

struct EachStep {
  std::string field;
  std::string action;
  SetMap set;
  std::string hint;
};

// Exactly one kind is set after loading.
struct StepDef {
  std::optional<RunStep> run;
  std::optional<PickStep> pick;
  std::optional<PromptStep> prompt;
  std::optional<EachStep> each;
};

struct FlowDef {
  std::string name;
  std::string description;
  int64_t version = 0;
  std::vector<InputDef> inputs;
  std::vector<StepDef> steps;
};

// One finding of ValidateFlow.
struct ValidationError {
  int64_t step = 0;
  std::string level;  // "error" or "warning"
  std::string message;

  core::Value ToValue() const;  // {"step", "level", "message"}
};

// Reads the file and parses it: "读取 flow 文件失败: %w", or Parse's failure.
core::Result<FlowDef> LoadFile(const std::string& path);

// Reads the document ("YAML 解析失败: %w") and runs the structural checks in
// their fixed order; the first failure wins. Version 0 becomes 1.
core::Result<FlowDef> Parse(std::string_view text);

// A registered command named "service.domain.command".
struct ResolvedAction {
  const core::ServiceDef* service = nullptr;
  const core::Domain* domain = nullptr;
  const core::CommandDef* command = nullptr;
};
core::Result<ResolvedAction> ResolveAction(const std::string& action);

// Lints the run steps: an error when an action does not resolve, a warning
// for each set key that is none of the command's parameter names.
std::vector<ValidationError> ValidateFlow(const FlowDef& def);

}  // namespace flow
