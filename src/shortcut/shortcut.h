// The session kit of the shortcut commands: how a command that needs a
// decision from a script or an agent pauses, saves what it fetched, answers
// "waiting" with the command line that continues it, and resumes later in
// another process. The kit makes no tool calls of its own.
//
// JSON path of a shortcut:
//
//   ui::RunContext ctx = shortcut::DetectMode(cmd);
//   auto params = runtime::ResolveRunParams(cmd);          // "resume_id", "pick", "set"
//   std::string resume_id = core::GetStr(*params, "resume_id");
//   if (resume_id.empty()) {                                // first call
//     ... fetch `items` through the handlers, each call in InDomain ...
//     shortcut::Session s = shortcut::New("search-and-join");
//     s.context["guilds"] = items;                          // a core::List
//     shortcut::SaveParams(s, *params);
//     if (auto err = s.Save()) return core::WriteError(err);
//     shortcut::Pending p;
//     p.type = "pick";
//     p.hint = "选择要加入的频道";
//     p.options = shortcut::BuildPickOptions(items);
//     p.show = {"guild_name"};
//     p.resume_command = core::CLICommand({"manage", "search-and-join", "--resume-id", s.id,
//                                          "--pick", "<INDEX>", "--json"});
//     return core::WriteOk(shortcut::Waiting(s, 2, p).ToValue());
//   }
//   auto s = shortcut::Load(resume_id);                     // resume
//   if (!s.ok()) return core::WriteError(s.error());
//   core::Object merged = shortcut::RestoreParams(*s, *params);
//   std::string pick = core::GetStr(merged, "pick");        // an empty pick fails here too
//   auto index = shortcut::ReadPickIndex(pick);
//   if (!index.ok()) return core::WriteError(index.error());
//   auto item = shortcut::SelectByIndex(s->context, "guilds", *index);
//   if (!item.ok()) return core::WriteError(item.error());  // the session stays
//   ... work with **item ...
//   s->Delete();
//   return core::WriteOk(shortcut::Done(result).ToValue());
//
// Session files: "<home>/.mivocli/shortcuts/<id>.json" (folder 0700, file
// 0600, one compact JSON object); ".mivocli/shortcuts" below the working
// folder when there is no home folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cli.h"
#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"
#include "ui/context.h"

namespace shortcut {

// ModeJSON when the command's "json" flag is set, else ModeAuto; no version.
ui::RunContext DetectMode(const core::cli::Command& cmd);

// Runs `step` with the tool calls it makes aimed at `domain` of `service`:
// no command address, the registered domain's address ("" when not
// registered), no request id. The endpoint in force before is back when it
// returns.
core::HandlerResult InDomain(const std::string& service, const std::string& domain,
                             const std::function<core::HandlerResult()>& step);

// What a waiting answer asks for. "type" and "resume_command" are always
// written, the others when not empty.
struct Pending {
  std::string type;  // "pick" or "prompt"
  std::string hint;
  std::string message;
  core::ObjectList options;
  core::StringList show;
  core::StringList need;
  std::string resume_command;

  core::Value ToValue() const;
};

// The data of every shortcut answer in JSON mode. "status" is always
// written; "id" and "step" when not empty; "pending" and "result" when set.
struct Response {
  std::string status;  // "waiting" or "done"
  std::string id;
  std::string step;
  std::optional<Pending> pending;
  std::optional<core::Value> result;

  core::Value ToValue() const;
};

// One saved shortcut session.
struct Session {
  std::string id;       // "s-" + 8 lower-case hex digits
  std::string command;  // kept for information, never checked
  int64_t step = 0;
  core::Object context;

  // Writes the session file (creating the folder). Failures: "创建 session
  // 目录失败: %w", "session 编码失败: %w", or the write failure itself.
  core::Error Save() const;
  // Removes the session file; every failure is ignored.
  void Delete() const;
};

// The parameter keys of the protocol itself, never saved with "_params".
inline constexpr std::array<std::string_view, 3> kResumeParamKeys = {"resume_id", "pick", "set"};

// A new session (fresh id, step 0, empty context); nothing is written.
Session New(const std::string& command);
// Reads a session. An id not of the form New makes, or a file that cannot be
// read: "shortcut session %q 不存在或已过期"; bad content: "session 数据损坏: %w".
// The session keeps the id it was loaded by.
core::Result<Session> Load(const std::string& id);

// Whether the text has the form of a shortcut session id.
bool IsSessionID(std::string_view id);
// The folder of the session files.
std::string SessionsDir();

// Stores a copy of the parameters, without kResumeParamKeys, as the
// context's "_params".
void SaveParams(Session& s, const core::Object& params);
// The saved "_params" overlaid by `params` (the resume call wins); `params`
// itself when nothing was saved.
core::Object RestoreParams(const Session& s, const core::Object& params);

// Turns "set" ("key=value" texts: one text, a list of texts, or the
// non-empty texts of a mixed list) into parameters: the key before the
// first "=" trimmed (skipped when empty), the value after it untouched.
// Entries without "=" or starting with it are skipped. "set" is removed.
void ApplySet(core::Object& params);

// The options of a pick: a copy of every object item of the list with
// "_index" set to its position in the list; other items are left out.
core::ObjectList BuildPickOptions(const core::Value& list);

// The object at `index` of a stored list (any list kind; null or a missing
// list counts as empty): "pick 索引 %d 超出范围 (共 %d 项)" outside the list,
// "pick 的选中项不是对象类型" for an item that is not an object. The result
// points into the list.
core::Result<const core::Object*> SelectByIndex(const core::Value& list, int64_t index);
// The same on the list stored under `key` of a context.
core::Result<const core::Object*> SelectByIndex(const core::Object& context, std::string_view key, int64_t index);

// Reads a pick value: blanks skipped, an optional sign, the decimal digits
// that follow (anything after them ignored). No digits, an empty text or a
// number beyond 64 bits: "--pick 值必须是数字: %s" with the text as given.
// (Callers that treat an empty pick as "no index" check before calling.)
core::Result<int64_t> ReadPickIndex(std::string_view text);

// The answer of a pause: status "waiting", the session id, "step" as
// "<step+1>/<total>" (left out when total <= 0) and the pending record.
Response Waiting(const Session& s, int64_t total, Pending pending);
// The answer of a finished shortcut: status "done" and the result.
Response Done(core::Value result);

}  // namespace shortcut
