/*
 * Keeps shortcut session files on disk, one compact JSON object per id, in a folder under the data
 * directory. Writes go through an atomic replace. Both writing and reading clear temporary files
 * left behind by interrupted saves. The id form check, the whole-number reader and the damage
 * wrappers let the session loader refuse files whose members have the wrong type.
 */
#include "shortcut/store.h"

#include <cmath>

#include "core/format.h"
#include "core/json.h"
#include "core/os_error.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace shortcut {
namespace {

std::string FilePath(const std::string& dir, const std::string& id) { return platform::JoinPath(dir, id + ".json"); }

core::Error Damaged(const core::Error& inner) { return core::Wrapf("session 数据损坏: %w", inner); }

// Removes the temporary files that saves killed before their rename left in
// the folder, whichever session they were for (a session's name is random,
// so its own later saves never meet them). Writers still alive keep theirs.
void SweepLeftovers(const std::string& dir) { platform::RemoveAtomicLeftovers(dir); }

}  // namespace

std::string DataSubdir(std::string_view name) {
  std::string data = platform::DataDir();
  // With no data directory, the relative ".mivocli" is used, so files land below the working
  // folder.
  return platform::JoinPath(data.empty() ? ".mivocli" : data, name);
}

std::string NewSessionID(std::string_view prefix) { return std::string(prefix) + platform::RandomHex(4); }

bool IsSessionID(std::string_view id, std::string_view prefix) {
  // The length must be exactly the prefix plus 8, and only lower-case hex may follow: "s-00ab12ef"
  // passes, while "s-00AB12EF" fails.
  if (id.size() != prefix.size() + 8 || id.substr(0, prefix.size()) != prefix) return false;
  for (char c : id.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

core::Error WriteSessionFile(const std::string& dir, const std::string& id, const core::Value& v) {
  if (core::Error err = platform::MkdirAll(dir, 0700)) return core::Wrapf("创建 session 目录失败: %w", err);
  auto text = core::WriteJSON(v);
  if (!text.ok()) return core::Wrapf("session 编码失败: %w", text.error());
  std::string path = FilePath(dir, id);
  // Any failure of the atomic write is reported as an "open" OS error carrying the path and only
  // the OS code.
  if (core::Error err = platform::WriteFileAtomic(path, *text, 0600)) return core::OSError("open", path, err.os_code());
  // The sweep runs only after a successful write.
  SweepLeftovers(dir);
  return {};
}

core::Result<core::Object> ReadSessionFile(const std::string& dir, const std::string& id,
                                           const core::Error& not_found) {
  SweepLeftovers(dir);
  auto text = platform::ReadFile(FilePath(dir, id));
  // Any read failure, not only a missing file, returns the caller's not-found error.
  if (!text) return not_found;
  auto parsed = core::ParseJSON(*text);
  if (!parsed.ok()) return Damaged(parsed.error());
  if (!parsed->is_object()) return Damaged(core::Error::Plain("内容不是 JSON 对象"));
  return std::move(parsed->as_object());
}

void RemoveSessionFile(const std::string& dir, const std::string& id) { (void)platform::RemoveFile(FilePath(dir, id)); }

bool ReadWholeNumber(const core::Value& v, int64_t& out) {
  if (!v.is_number()) return false;
  double d = v.number();
  // Refuses fractions and magnitudes above 9e18, which keeps the cast inside the int64 range of
  // about 9.22e18.
  if (d != std::trunc(d) || std::fabs(d) > 9.0e18) return false;
  out = static_cast<int64_t>(d);
  return true;
}

core::Error DamagedMember(std::string_view key) {
  return Damaged(core::Error::Plain(core::Format("字段 %q 的类型不对", {std::string(key)})));
}

}  // namespace shortcut
