// Session files shared by the shortcut kit and the flow engine: one JSON
// object per file named by its id, in a folder of the data folder that only
// the user may enter. Ids are a prefix and 8 lower-case hex digits from 4
// random bytes; an id of any other form names no file, so outside input can
// never build a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace shortcut {

// "<data folder>/<name>", or ".mivocli/<name>" below the working folder
// when there is no home folder.
std::string DataSubdir(std::string_view name);

// prefix + 8 lower-case hex digits from 4 cryptographically random bytes.
std::string NewSessionID(std::string_view prefix);
// Whether `id` is prefix + exactly 8 lower-case hex digits.
bool IsSessionID(std::string_view id, std::string_view prefix);

// Writes `v` compact to "<dir>/<id>.json" (folder 0700, file 0600, replaced
// whole). A save and a read also remove the temporary files of any session
// whose writer died before its rename (platform::RemoveAtomicLeftovers).
// Failures: "创建 session 目录失败: %w", "session 编码失败: %w", or
// the write failure as the system words it.
core::Error WriteSessionFile(const std::string& dir, const std::string& id, const core::Value& v);

// Reads "<dir>/<id>.json" as one JSON object. A file that cannot be read is
// `not_found` (an id of the wrong form must be refused before); content that
// is not a JSON object is "session 数据损坏: %w".
core::Result<core::Object> ReadSessionFile(const std::string& dir, const std::string& id, const core::Error& not_found);

// Removes "<dir>/<id>.json"; failures are ignored.
void RemoveSessionFile(const std::string& dir, const std::string& id);

// A whole JSON number (held as a double) that fits 64 bits, into `out`.
bool ReadWholeNumber(const core::Value& v, int64_t& out);

// "session 数据损坏: %w" around a plain error naming a member of the wrong
// type, for the decoders of the two session kinds.
core::Error DamagedMember(std::string_view key);

}  // namespace shortcut
