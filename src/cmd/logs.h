// `logs path|show|pack|clear`: the local command log folder.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace core::cli {
class Command;
}

namespace cmd {

// Every entry of `dir` that is not a folder, as full paths in byte order. A
// missing folder (or an empty path) gives no files and no error.
core::Result<std::vector<std::string>> ListLogFiles(const std::string& dir);

// The last n lines of the file (all of them when n <= 0). Trailing line
// feeds are dropped first; an empty file gives one empty line; a missing
// file or an empty path gives none.
core::Result<std::vector<std::string>> TailLines(const std::string& path, int64_t n);

// Writes a ZIP of the folder's files (base names, Deflate, zero time fields)
// straight to `output`, replacing it. Returns the number of files added; on
// failure the partly written archive stays on disk.
core::Result<int> PackLogs(const std::string& dir, const std::string& output);

// Removes the folder's files; ones that cannot be removed are skipped.
core::Result<int> ClearLogs(const std::string& dir);

// "<name>-logs-<version>-YYYYMMDD-HHMMSS.zip" for the local time `t`.
std::string DefaultPackName(std::time_t t);

// The `logs` command node with its four subcommands.
std::unique_ptr<core::cli::Command> NewLogsCommand();

}  // namespace cmd
