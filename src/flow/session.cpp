/*
 * Stores the state of a paused flow as one record per id in the flows data subdirectory, and reads
 * it back. Ids carry the "f-" prefix, which GenerateID stamps on new ids and IsFlowID checks for.
 * SaveSession maps each ResumePayload field to a member of the same name. LoadSession rejects a
 * malformed id before touching disk, then checks the type of every member it knows. DeleteSession
 * removes the file only for a well-formed id.
 */
#include "flow/session.h"

#include "core/format.h"
#include "shortcut/store.h"

namespace flow {
namespace {

constexpr std::string_view kPrefix = "f-";

}  // namespace

std::string GenerateID() { return shortcut::NewSessionID(kPrefix); }
bool IsFlowID(const std::string& id) { return shortcut::IsSessionID(id, kPrefix); }
std::string FlowsDir() { return shortcut::DataSubdir("flows"); }

core::Error SaveSession(const std::string& id, const ResumePayload& p) {
  core::Value completed;
  // An empty list leaves `completed` as a default Value, so a reload meets a null member, skips
  // it, and ends up with an empty vector again.
  if (!p.completed.empty()) {
    core::List list;
    for (const auto& c : p.completed) list.push_back(c.ToValue());
    completed = std::move(list);
  }
  core::Record r{{"flow", p.flow}, {"version", p.version},   {"step", p.step},
                 {"ctx", p.ctx},   {"completed", completed}, {"pending_type", p.pending_type}};
  return shortcut::WriteSessionFile(FlowsDir(), id, r);
}

core::Result<ResumePayload> LoadSession(const std::string& id) {
  // One error covers both a malformed id and a missing file, so the caller cannot tell the two
  // apart; ReadSessionFile is handed it as well.
  core::Error not_found = core::Error::Plain(core::Format("flow session %q 不存在或已过期", {id}));
  if (!IsFlowID(id)) return not_found;
  auto obj = shortcut::ReadSessionFile(FlowsDir(), id, not_found);
  if (!obj.ok()) return obj.error();
  ResumePayload p;
  for (const auto& [key, v] : *obj) {
    // A null member is skipped, so its field keeps the default of ResumePayload.
    if (v.is_null()) continue;
    bool ok = true;
    if (key == "flow" || key == "pending_type") {
      ok = v.is_string();
      if (ok) (key == "flow" ? p.flow : p.pending_type) = v.as_string();
    } else if (key == "version") {
      ok = shortcut::ReadWholeNumber(v, p.version);
    } else if (key == "step") {
      ok = shortcut::ReadWholeNumber(v, p.step);
    } else if (key == "ctx") {
      ok = v.is_object();
      if (ok) p.ctx = v.as_object();
    } else if (key == "completed") {
      ok = v.is_list();
      // When the member is not a list, the loop walks an empty list and `ok` stays false. A single
      // entry that CompletedStep::FromValue rejects fails the whole load.
      for (const auto& item : ok ? v.to_list() : core::List{}) {
        auto entry = CompletedStep::FromValue(item);
        if (!entry) {
          ok = false;
          break;
        }
        p.completed.push_back(std::move(*entry));
      }
    }
    // Unknown keys leave `ok` true and are ignored; a bad known member fails the whole load and
    // names the key.
    if (!ok) return shortcut::DamagedMember(key);
  }
  return p;
}

void DeleteSession(const std::string& id) {
  if (IsFlowID(id)) shortcut::RemoveSessionFile(FlowsDir(), id);
}

}  // namespace flow
