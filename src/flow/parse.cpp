// Loading a flow file: the YAML reader (yaml-cpp) stays in this file, under
// a small typed layer that enforces the shapes of the format, then the
// structural checks.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <set>

#include "core/format.h"
#include "core/number.h"
#include "core/utf8.h"
#include "flow/def.h"
#include "platform/fs.h"

namespace flow {
namespace {

// A shape error of the document; caught in Parse and reported as a YAML
// reading failure.
struct ShapeError {
  // The message already holds the line prefix written by Fail.
  std::string message;
};

[[noreturn]] void Fail(const YAML::Node& n, const std::string& what) {
  // Mark lines are zero-based, hence the +1. Throwing stops the whole read at the first bad shape,
  // however deep the reader is.
  throw ShapeError{core::Format("第 %d 行: %s", {static_cast<int64_t>(n.Mark().line) + 1, what})};
}

// In yaml-cpp an untagged plain scalar has the tag "?", while a quoted one has "!", so this test
// tells a plain 3 from a quoted "3".
bool IsPlain(const YAML::Node& n) { return n.Tag() == "?"; }

// The reader keeps a plain "<<" as an ordinary key; taking it for one would
// lose the merged keys without a word.
bool IsMergeKey(const YAML::Node& key) { return IsPlain(key) && key.Scalar() == "<<"; }

// The mapping's members by key; duplicate keys are refused. A null node is
// an empty mapping.
std::map<std::string, YAML::Node> Members(const YAML::Node& n, const std::string& what) {
  std::map<std::string, YAML::Node> out;
  // A key written with nothing after it, such as "run:", reads as an empty mapping; its empty
  // action is refused later by the structural checks.
  if (n.IsNull()) return out;
  if (!n.IsMap()) Fail(n, what + " 应为映射 (key: value)");
  for (auto it = n.begin(); it != n.end(); ++it) {
    // Keys that are not scalars are skipped without an error.
    if (!it->first.IsScalar()) continue;
    if (IsMergeKey(it->first)) Fail(it->first, "不支持合并键 <<，请直接写出各个键");
    // emplace fails on the second occurrence of a key, and the error points at that second key.
    if (!out.emplace(it->first.Scalar(), it->second).second)
      Fail(it->first, core::Format("键 %q 重复 (%s)", {it->first.Scalar(), what}));
  }
  return out;
}

const YAML::Node* Find(const std::map<std::string, YAML::Node>& m, const char* key) {
  auto it = m.find(key);
  // A key given a null value counts as absent, so "hint: ~" and no hint both read as "".
  return it == m.end() || it->second.IsNull() ? nullptr : &it->second;
}

// Any scalar as its text; absent or null gives "".
std::string Text(const std::map<std::string, YAML::Node>& m, const char* key) {
  const YAML::Node* n = Find(m, key);
  if (!n) return "";
  if (!n->IsScalar()) Fail(*n, core::Format("%s 应为文本", {key}));
  // The scalar's text as written, so "10" or "true" under a text key becomes that text.
  return n->Scalar();
}

std::vector<std::string> TextList(const std::map<std::string, YAML::Node>& m, const char* key) {
  std::vector<std::string> out;
  const YAML::Node* n = Find(m, key);
  if (!n) return out;
  if (!n->IsSequence()) Fail(*n, core::Format("%s 应为文本列表", {key}));
  for (const auto& item : *n) {
    // A null element becomes an empty text rather than being dropped, so later elements keep their
    // positions.
    if (item.IsNull()) {
      out.emplace_back();
    } else if (item.IsScalar()) {
      out.push_back(item.Scalar());
    } else {
      Fail(item, core::Format("%s 的元素应为文本", {key}));
    }
  }
  return out;
}

SetMap TextMap(const std::map<std::string, YAML::Node>& m, const char* key) {
  SetMap out;
  const YAML::Node* n = Find(m, key);
  if (!n) return out;
  // Members enforces the mapping shape and refuses duplicate keys here too; a null value still
  // gives "", an override with empty text.
  for (const auto& [k, v] : Members(*n, key)) {
    if (v.IsNull()) {
      out[k] = "";
    } else if (v.IsScalar()) {
      out[k] = v.Scalar();
    } else {
      Fail(v, core::Format("%s.%s 应为文本", {key, k}));
    }
  }
  return out;
}

int64_t Integer(const std::map<std::string, YAML::Node>& m, const char* key) {
  const YAML::Node* n = Find(m, key);
  if (!n) return 0;
  auto bad = [&] { Fail(*n, core::Format("%s 应为整数", {key})); };
  // Only a plain scalar or one tagged !!int is accepted; a quoted "3" carries another tag and
  // fails.
  if (!n->IsScalar() || !(IsPlain(*n) || n->Tag() == "tag:yaml.org,2002:int")) bad();
  const core::DecimalInt v = core::ParseIntWithRadixPrefix(n->Scalar());
  if (!v.ok()) bad();
  return v.value;
}

bool Truth(const std::map<std::string, YAML::Node>& m, const char* key) {
  // Example: "required: Yes" reads true, "required: off" false; a quoted "yes" or a word outside
  // both sets, such as "1", is refused.
  static const std::set<std::string> kTrue = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"};
  static const std::set<std::string> kFalse = {"false", "False", "FALSE", "no", "No", "NO",
                                               "off",   "Off",   "OFF",   "n",  "N"};
  const YAML::Node* n = Find(m, key);
  if (!n) return false;
  if (n->IsScalar() && (IsPlain(*n) || n->Tag() == "tag:yaml.org,2002:bool")) {
    if (kTrue.count(n->Scalar())) return true;
    if (kFalse.count(n->Scalar())) return false;
  }
  // Reached for a non-scalar, a quoted or otherwise tagged scalar, or an unknown word; Fail never
  // returns, so no return follows.
  Fail(*n, core::Format("%s 应为 true 或 false", {key}));
}

std::vector<YAML::Node> Items(const std::map<std::string, YAML::Node>& m, const char* key) {
  std::vector<YAML::Node> out;
  const YAML::Node* n = Find(m, key);
  if (!n) return out;
  if (!n->IsSequence()) Fail(*n, core::Format("%s 应为列表", {key}));
  // Items are only collected here; ReadInput and ReadStep check their shapes.
  for (const auto& item : *n) out.push_back(item);
  return out;
}

InputDef ReadInput(const YAML::Node& n) {
  auto m = Members(n, "input");
  // Braced initialisers evaluate left to right, so shape errors are found in the order name, desc,
  // required, default.
  return InputDef{Text(m, "name"), Text(m, "desc"), Truth(m, "required"), Text(m, "default")};
}

StepDef ReadStep(const YAML::Node& n) {
  auto m = Members(n, "step");
  StepDef s;
  // Every kind key present is read, so a step naming two kinds loads both and CheckStep refuses it
  // afterwards.
  if (const YAML::Node* r = Find(m, "run")) {
    auto f = Members(*r, "run");
    s.run = RunStep{Text(f, "action"), TextMap(f, "set"), Text(f, "hint")};
  }
  if (const YAML::Node* p = Find(m, "pick")) {
    auto f = Members(*p, "pick");
    s.pick = PickStep{Text(f, "field"), TextList(f, "fields"), TextList(f, "show"), Text(f, "hint")};
  }
  if (const YAML::Node* p = Find(m, "prompt")) {
    auto f = Members(*p, "prompt");
    s.prompt = PromptStep{Text(f, "message"), TextList(f, "need")};
  }
  if (const YAML::Node* e = Find(m, "each")) {
    auto f = Members(*e, "each");
    s.each = EachStep{Text(f, "field"), Text(f, "action"), TextMap(f, "set"), Text(f, "hint")};
  }
  return s;
}

FlowDef ReadFlow(const YAML::Node& root) {
  // An empty document gives a null root, which reads as an empty mapping, so an empty file gets
  // through reading and fails on the missing name.
  auto m = Members(root, "flow 顶层");
  FlowDef def;
  def.name = Text(m, "name");
  def.description = Text(m, "description");
  // An absent version reads as 0, which CheckStructure turns into 1.
  def.version = Integer(m, "version");
  for (const auto& n : Items(m, "inputs")) def.inputs.push_back(ReadInput(n));
  for (const auto& n : Items(m, "steps")) def.steps.push_back(ReadStep(n));
  return def;
}

core::Error StepFailure(size_t i, const char* what) {
  return core::Error::Plain(core::Format("步骤 %d: %s", {static_cast<int64_t>(i), what}));
}

core::Error CheckStep(size_t i, const StepDef& s) {
  // Each present kind adds one; only a count of exactly one gets past the next two checks.
  int kinds = s.run.has_value() + s.pick.has_value() + s.prompt.has_value() + s.each.has_value();
  if (kinds == 0) return StepFailure(i, "必须指定 run/pick/prompt/each 之一");
  if (kinds > 1) return StepFailure(i, "run/pick/prompt/each 只能四选一");
  if (s.run && s.run->action.empty()) return StepFailure(i, "run.action 不能为空");
  if (s.each && s.each->field.empty()) return StepFailure(i, "each.field 不能为空");
  if (s.each && s.each->action.empty()) return StepFailure(i, "each.action 不能为空");
  if (s.pick) {
    // A pick takes either one field or a list of fields, never both and never neither, and must
    // show at least one column.
    if (!s.pick->field.empty() && !s.pick->fields.empty())
      return StepFailure(i, "pick.field 和 pick.fields 不能同时指定");
    if (s.pick->field.empty() && s.pick->fields.empty()) return StepFailure(i, "pick 必须指定 field 或 fields");
    if (s.pick->show.empty()) return StepFailure(i, "pick.show 不能为空");
  }
  if (s.prompt && s.prompt->message.empty()) return StepFailure(i, "prompt.message 不能为空");
  return {};
}

core::Error CheckStructure(FlowDef& def) {
  if (def.name.empty()) return core::Error::Plain("flow 缺少 name 字段");
  // An explicit "version: 0" also becomes 1; a negative version is kept as it is.
  if (def.version == 0) def.version = 1;
  if (def.steps.empty()) return core::Error::Plain("flow 至少需要一个步骤");
  std::set<std::string> names;
  for (const auto& in : def.inputs) {
    if (in.name.empty()) return core::Error::Plain("input 缺少 name 字段");
    // Input names must be present and unique; the first missing or repeated name fails.
    if (!names.insert(in.name).second) return core::Error::Plain(core::Format("input name %q 重复", {in.name}));
  }
  // Steps are checked in index order and the first failing step is reported.
  for (size_t i = 0; i < def.steps.size(); ++i)
    if (core::Error err = CheckStep(i, def.steps[i])) return err;
  return {};
}

// The reader would take a NUL byte for an escape and replace invalid
// UTF-8 silently: such bytes are refused before it sees them.
std::string BadBytes(std::string_view text) {
  int64_t line = 1;
  for (size_t i = 0; i < text.size();) {
    // The NUL test comes first; the line counter has already counted every newline before this
    // byte.
    if (text[i] == '\0') return core::Format("第 %d 行: 含有 NUL 字节", {line});
    if (text[i] == '\n') ++line;
    size_t width = 0;
    // Only a rune error of width 1 counts as invalid, so a rune error decoded with a longer width
    // is let through.
    if (core::DecodeRune(text, i, &width) == core::kRuneError && width == 1)
      return core::Format("第 %d 行: 不是有效的 UTF-8", {line});
    // The scan advances by the decoded width, so the bytes of a multi-byte character are never
    // tested one by one.
    i += width;
  }
  return "";
}

std::string MarkText(const YAML::Mark& mark) {
  // A null mark gives no position prefix, only the reader's message.
  if (mark.is_null()) return "";
  return core::Format("第 %d 行第 %d 列: ",
                      {static_cast<int64_t>(mark.line) + 1, static_cast<int64_t>(mark.column) + 1});
}

}  // namespace

core::Result<FlowDef> Parse(std::string_view text) {
  // The byte check runs before yaml-cpp sees the text but is reported under the same wrapper as
  // reader errors.
  if (std::string bad = BadBytes(text); !bad.empty()) return core::Wrapf("YAML 解析失败: %w", core::Error::Plain(bad));
  FlowDef def;
  try {
    // A null root is let through here and read as an empty mapping; a scalar or sequence root is
    // refused.
    YAML::Node root = YAML::Load(std::string(text));
    if (!root.IsNull() && !root.IsMap()) Fail(root, "flow 文件顶层应为映射 (key: value)");
    def = ReadFlow(root);
  } catch (const ShapeError& e) {
    return core::Wrapf("YAML 解析失败: %w", core::Error::Plain(e.message));
  } catch (const YAML::DeepRecursion& e) {
    return core::Wrapf("YAML 解析失败: %w",
                       core::Error::Plain(MarkText(e.mark) + core::Format("嵌套超过 %d 层，读取器不再深入",
                                                                          {static_cast<int64_t>(e.depth())})));
  } catch (const YAML::Exception& e) {
    return core::Wrapf("YAML 解析失败: %w", core::Error::Plain(MarkText(e.mark) + e.msg));
  }
  // The structural checks run only after a full read and return their own message without the YAML
  // wrapper.
  if (core::Error err = CheckStructure(def)) return err;
  return def;
}

core::Result<FlowDef> LoadFile(const std::string& path) {
  // Refused unless a regular file (a FIFO or a device never blocks the load
  // or feeds it without end), and far above any flow's size.
  constexpr int64_t kMaxFlowBytes = 4 << 20;
  auto read = platform::ReadFile(path, {.max_size = kMaxFlowBytes});
  if (!read) return core::Wrapf("读取 flow 文件失败: %w", read.error());
  const std::string& text = *read;
  return Parse(text);
}

}  // namespace flow
