// Reading the parameter object from standard input and merging it with the
// flags set on the command line.
#include "core/cli.h"
#include "core/format.h"
#include "core/identity.h"
#include "core/json.h"
#include "core/os_error.h"
#include "core/params.h"
#include "platform/fs.h"
#include "platform/stdin.h"

namespace core {
namespace {

const char* JSONKindName(const Value& v) {
  if (v.is_list()) return "array";
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_bool()) return "bool";
  return "value";
}

}  // namespace

Result<Object> ParseInput(std::string_view raw) {
  std::string_view text = TrimSpaceView(raw);
  if (text.empty()) return Object{};
  auto parsed = ParseJSON(text);
  if (!parsed.ok()) return Error::Plain("输入不是合法 JSON: " + parsed.error().message());
  if (parsed->is_null()) return Object{};
  if (!parsed->is_object()) {
    return Error::Plain(std::string("输入不是合法 JSON: cannot unmarshal ") + JSONKindName(*parsed) +
                        " into an object");
  }
  Object obj = std::move(parsed->as_object());
  if (obj.count("token")) {
    return Error::Plain(Format("禁止在 stdin JSON 中传入凭证。请执行 `%s` 登录", {CLICommand({"login"})}));
  }
  // Keys beginning with "__" are set by the program itself (confirmation,
  // worker mode); piped input must not be able to supply them.
  for (auto it = obj.begin(); it != obj.end();) {
    if (it->first.rfind("__", 0) == 0) {
      it = obj.erase(it);
    } else {
      ++it;
    }
  }
  return obj;
}

Result<Object> ReadInput() {
  platform::InputSource& in = platform::Stdin();
  if (!in.ShouldRead()) return Object{};
  auto raw = in.ReadAll();
  if (!raw) return Wrapf("读取 stdin 失败: %w", raw.error());
  return ParseInput(*raw);
}

Object ResolveParams(cli::Command& cmd, Object input) {
  std::vector<SetFlag> set;
  cmd.VisitSetFlags([&](const cli::Flag& f) {
    SetFlag s;
    s.name = f.name;
    if (f.kind == cli::FlagKind::StringArray) {
      s.is_list = true;
      s.list = f.list_value;
    } else {
      s.text = f.ValueText();
    }
    set.push_back(std::move(s));
  });
  return MergeParams(std::move(input), std::move(set));
}

}  // namespace core
