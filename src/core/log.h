// The command log: one JSON object per line in ~/.mivocli/logs, rotated by
// size into gzip backups, with redacted argument summaries.
//
//   core::log::Info().Str("event", "command_start").Bool("json", true).Msg("command start");
//   core::log::Info("command start", {{"event", "command_start"}});
//
// An event below the minimum level is dropped before anything is formatted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace core::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// "debug", "info", "warn"/"warning", "error"; anything else is Info. The
// caller trims and lower-cases first.
Level ParseLevel(std::string_view name);
const char* LevelName(Level l);
void SetLevel(Level l);
void SetLevel(std::string_view name);
Level GetLevel();
// True when a line of this level would be written now.
bool Enabled(Level l);

// File name of the command log inside the log folder.
inline constexpr const char* kDefaultFileName = "brivant-channel-cli.log";
// <home>/.mivocli/logs; "" without a home folder.
std::string DefaultDir();
// Same as DefaultDir.
std::string LogDir();
// Path of the log file (the one Init opened, else the default file in
// DefaultDir); "" without a home folder.
std::string LogFilePath();

// Sets the level, creates the folder (0700), makes the file 0600 and turns
// the file logger on. False (logging stays off) when that cannot be done.
// The file itself is created at the first line written.
bool Init(const std::string& file_name, const std::string& version, std::string_view level);
// Turns the file logger off again (tests).
void Shutdown();

// One event being built. Fields keep the order they are added in.
class Event {
 public:
  Event() = default;                        // disabled
  Event(Level l) : level_(l), on_(true) {}  // NOLINT
  Event& Str(std::string_view key, std::string_view v);
  Event& Int(std::string_view key, int64_t v);
  Event& Bool(std::string_view key, bool v);
  Event& Any(std::string_view key, const Value& v);
  Event& Fields(const Record& r);
  // Writes the line with this message.
  void Msg(std::string_view message);
  bool enabled() const { return on_; }

 private:
  Level level_ = Level::Info;
  bool on_ = false;
  Record fields_;
};

// A new event at the level; disabled when below the minimum level.
Event At(Level l);
Event Debug();
Event Info();
Event Warn();
Event Error();
// One-call forms.
void Debug(std::string_view message, const Record& fields);
void Info(std::string_view message, const Record& fields);
void Warn(std::string_view message, const Record& fields);
void Error(std::string_view message, const Record& fields);

// Redacted summary of an argument map: same keys, one text per value.
Object ArgSummary(const Object& args);
// The top-level keys of a map value, sorted; none when it is not a map.
std::optional<std::vector<std::string>> SafeArgKeys(const Value& v);
bool IsSensitiveKey(std::string_view key);
bool IsContentKey(std::string_view key);

}  // namespace core::log
