/*
 * Implements the session kit. Sessions are written as JSON files through the store functions and
 * read back by id. The first call's parameters ride along in the context under "_params". The pick
 * helpers turn a stored list into numbered options, and turn a chosen index back into the stored
 * object. Responses and pending records become plain values holding only their non-empty members.
 * The "s-" prefix is fixed here, so the ids New makes and those IsSessionID and Load accept always
 * agree.
 */
#include "shortcut/shortcut.h"

#include "core/format.h"
#include "core/number.h"
#include "mcp/client.h"
#include "runtime/run.h"
#include "shortcut/store.h"

namespace shortcut {
namespace {

constexpr std::string_view kPrefix = "s-";

// One object item of any list kind, or null.
const core::Object* ObjectAt(const core::Value& list, size_t i) {
  switch (list.kind()) {
    case core::Kind::List: {
      // No bounds check is made here. Callers must pass i below list_size(), as BuildPickOptions
      // and SelectByIndex do.
      const core::Value& v = list.as_list()[i];
      return v.is_object() ? &v.as_object() : nullptr;
    }
    case core::Kind::ObjectList:
      // An ObjectList item is always an object, so this branch never yields null.
      return &list.as_object_list()[i];
    default:
      return nullptr;
  }
}

}  // namespace

ui::RunContext DetectMode(const core::cli::Command& cmd) {
  // Only the "json" flag chooses the mode here, and the version is left empty, unlike
  // GetRunContext's fallback.
  return ui::NewRunContext(cmd.GetBool("json") ? ui::OutputMode::JSON : ui::OutputMode::Auto, "");
}

core::HandlerResult InDomain(const std::string& service, const std::string& domain,
                             const std::function<core::HandlerResult()>& step) {
  // No command definition or request id is passed, so only the registered domain's address steers
  // the calls step makes while this scope lives.
  mcp::EndpointScope endpoint(runtime::CommandEndpoint(service, domain, nullptr, ""));
  return step();
}

core::Value Pending::ToValue() const {
  core::Record r{{"type", type}};
  if (!hint.empty()) r.add("hint", hint);
  if (!message.empty()) r.add("message", message);
  if (!options.empty()) r.add("options", options);
  if (!show.empty()) r.add("show", show);
  if (!need.empty()) r.add("need", need);
  r.add("resume_command", resume_command);
  return r;
}

core::Value Response::ToValue() const {
  core::Record r{{"status", status}};
  if (!id.empty()) r.add("id", id);
  if (!step.empty()) r.add("step", step);
  if (pending) r.add("pending", pending->ToValue());
  // A result that is set but null is left out, the same as an unset one.
  if (result && !result->is_null()) r.add("result", *result);
  return r;
}

std::string SessionsDir() { return DataSubdir("shortcuts"); }

bool IsSessionID(std::string_view id) { return shortcut::IsSessionID(id, kPrefix); }

core::Error Session::Save() const {
  core::Record r{{"id", id}, {"command", command}, {"step", step}, {"context", context}};
  // The step counter, the command and the whole context, "_params" included, go into one object.
  return WriteSessionFile(SessionsDir(), id, r);
}

void Session::Delete() const {
  // The id's form is checked again before removal, so a malformed id never becomes part of a file
  // path.
  if (IsSessionID(id)) RemoveSessionFile(SessionsDir(), id);
}

Session New(const std::string& command) {
  Session s;
  s.id = NewSessionID(kPrefix);
  s.command = command;
  return s;
}

core::Result<Session> Load(const std::string& id) {
  // Built before the id check, so a badly formed id and a missing file give the same message.
  core::Error not_found = core::Error::Plain(core::Format("shortcut session %q 不存在或已过期", {id}));
  if (!IsSessionID(id)) return not_found;
  auto obj = ReadSessionFile(SessionsDir(), id, not_found);
  if (!obj.ok()) return obj.error();
  Session s;
  // Unknown keys and null members are skipped. A file holding only "id" loads with an empty
  // command, step 0 and an empty context.
  for (const auto& [key, v] : *obj) {
    if (v.is_null()) continue;
    if (key == "id" || key == "command") {
      if (!v.is_string()) return DamagedMember(key);
      (key == "id" ? s.id : s.command) = v.as_string();
    } else if (key == "step") {
      // The step must be a whole number: 2.0 loads as 2, while 2.5 fails as damaged.
      if (!ReadWholeNumber(v, s.step)) return DamagedMember(key);
    } else if (key == "context") {
      if (!v.is_object()) return DamagedMember(key);
      s.context = v.as_object();
    }
  }
  // Saving and deleting use the id the session was found by.
  s.id = id;
  return s;
}

void SaveParams(Session& s, const core::Object& params) {
  core::Object saved = params;
  // The protocol's own keys are dropped, so a later RestoreParams cannot bring back an old resume
  // id, pick or set.
  for (auto k : kResumeParamKeys) saved.erase(std::string(k));
  s.context["_params"] = std::move(saved);
}

core::Object RestoreParams(const Session& s, const core::Object& params) {
  auto it = s.context.find("_params");
  if (it == s.context.end() || !it->second.is_object()) return params;
  core::Object out = it->second.as_object();
  // Each key of the resume call overwrites the saved one. Saved {a:1,b:2} and resume
  // {b:3,pick:"0"} give {a:1,b:3,pick:"0"}.
  for (const auto& [k, v] : params) out[k] = v;
  return out;
}

void ApplySet(core::Object& params) {
  auto it = params.find("set");
  if (it == params.end()) return;
  std::vector<std::string> entries;
  const core::Value& v = it->second;
  switch (v.kind()) {
    case core::Kind::String:
      if (!v.as_string().empty()) entries.push_back(v.as_string());
      break;
    case core::Kind::StringList:
      entries = v.as_string_list();
      break;
    case core::Kind::List:
      for (const auto& item : v.as_list())
        if (item.is_string() && !item.as_string().empty()) entries.push_back(item.as_string());
      break;
    default:
      break;
  }
  // "set" is removed even when its kind yields no entries, as for a number.
  params.erase(it);
  for (const auto& e : entries) {
    size_t eq = e.find('=');
    // Entries such as "=x" or "flag" are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    // Only the key is trimmed, and only the first "=" splits. " k = v" gives key "k" with value "
    // v", and "a=b=c" gives key "a" with value "b=c".
    std::string key = core::TrimSpace(std::string_view(e).substr(0, eq));
    if (key.empty()) continue;
    params[key] = e.substr(eq + 1);
  }
}

core::ObjectList BuildPickOptions(const core::Value& list) {
  core::ObjectList out;
  // A value that is not a list gives no options.
  if (!list.is_list()) return out;
  size_t n = list.list_size();
  for (size_t i = 0; i < n; ++i) {
    const core::Object* item = ObjectAt(list, i);
    if (!item) continue;
    core::Object opt = *item;
    // "_index" counts skipped non-object items too, so it can go straight to SelectByIndex. For
    // [obj, 5, obj] the options carry 0 and 2.
    opt["_index"] = static_cast<int64_t>(i);
    out.push_back(std::move(opt));
  }
  return out;
}

core::Result<const core::Object*> SelectByIndex(const core::Value& list, int64_t index) {
  // A value that is not a list counts as length 0, so every index is out of range and the message
  // reports 0 items.
  int64_t n = list.is_list() ? static_cast<int64_t>(list.list_size()) : 0;
  if (index < 0 || index >= n) return core::Error::Plain(core::Format("pick 索引 %d 超出范围 (共 %d 项)", {index, n}));
  const core::Object* item = ObjectAt(list, static_cast<size_t>(index));
  if (!item) return core::Error::Plain("pick 的选中项不是对象类型");
  // The pointer points into `list`, so the list must outlive every use of it.
  return item;
}

core::Result<const core::Object*> SelectByIndex(const core::Object& context, std::string_view key, int64_t index) {
  auto it = context.find(std::string(key));
  // A missing key is looked up as a static default value. That value is not a list, so the index
  // fails as out of range with 0 items.
  static const core::Value kMissing;
  return SelectByIndex(it == context.end() ? kMissing : it->second, index);
}

core::Result<int64_t> ReadPickIndex(std::string_view text) {
  core::Error bad = core::Error::Plain(core::Format("--pick 值必须是数字: %s", {std::string(text)}));
  const core::DecimalInt n = core::ParseLeadingDecimalInt(text);
  if (!n.ok()) return bad;
  return n.value;
}

Response Waiting(const Session& s, int64_t total, Pending pending) {
  Response r;
  r.status = "waiting";
  r.id = s.id;
  // The step is shown one-based: a session at step 0 with a total of 2 shows "1/2".
  if (total > 0) r.step = core::Format("%d/%d", {s.step + 1, total});
  r.pending = std::move(pending);
  return r;
}

Response Done(core::Value result) {
  Response r;
  r.status = "done";
  // The result is set even when it is null, and ToValue then leaves it out.
  r.result = std::move(result);
  return r;
}

}  // namespace shortcut
