// The program's configuration: every environment variable it reads, read
// once at start-up (effects::Install with effects::System()) into one typed
// record, and what child processes are given as their environment. Code
// reads the record through GetConfig(); tests replace fields of it through
// effects::Override. docs/architecture.md lists each variable.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Pace of the notification worker given by a test build.
struct WorkerTimingOverride {
  std::chrono::milliseconds heartbeat{0};
  std::chrono::milliseconds first_wait{0};
  std::chrono::milliseconds backoff{0};
};

struct Config {
  // The program's own variables.
  std::string mcp_url;             // MIVO_ORBIX_MCP_URL (trimmed where used)
  std::string mcp_env;             // MIVO_ORBIX_MCP_ENV
  std::string dotenv;              // MIVO_ORBIX_DOTENV
  std::string mcporter_service;    // BRIVANT_CHANNEL_MCPORTER_SERVICE
  std::string log_level;           // MIVOCLI_LOG_LEVEL
  bool worker = false;             // MIVOCLI_DAEMON_WORKER is exactly "1"
  int64_t replaces_worker = 0;     // MIVOCLI_DAEMON_REPLACES
  std::string openclaw_state_dir;  // OPENCLAW_STATE_DIR
  // Read only by test builds (BCLI_TEST_OVERRIDES).
  std::string signin_origin;                          // BRIVANT_CHANNEL_SIGNIN_ORIGIN
  std::optional<WorkerTimingOverride> worker_timing;  // BRIVANT_CHANNEL_WORKER_TIMING

  // The system's variables.
  std::string home;           // HOME
  std::string path;           // PATH
  std::string temp_dir;       // the first set of TMPDIR, TMP, TEMP, TEMPDIR; else "/tmp"
  std::string term;           // TERM
  std::string term_program;   // TERM_PROGRAM
  std::string colorterm;      // COLORTERM
  bool no_color = false;      // NO_COLOR set and not empty
  bool kitty_window = false;  // KITTY_WINDOW_ID set
  // The first of the upper- and lower-case spelling that is not empty.
  std::string http_proxy;           // HTTP_PROXY, http_proxy
  std::string https_proxy;          // HTTPS_PROXY, https_proxy
  std::string no_proxy;             // NO_PROXY, no_proxy
  std::string session_bus_address;  // DBUS_SESSION_BUS_ADDRESS
  std::string display;              // DISPLAY
  std::string runtime_dir;          // XDG_RUNTIME_DIR
  std::string program_files;        // PROGRAMFILES
  std::string app_data;             // APPDATA
  std::string nvm_home;             // NVM_HOME
  std::string nvm_symlink;          // NVM_SYMLINK

  // The environment handed on to child processes, which read their own
  // configuration from it: the process's own (`environ` as it is when the
  // child starts) when `inherit_environment`, else none; then `child_env`
  // on top (set, or with nullopt removed). Built only when a child starts.
  bool inherit_environment = false;
  std::map<std::string, std::optional<std::string>> child_env;
};

// The configuration given by an environment block (null-terminated
// "NAME=value" entries, as `environ`): the named variables only, the first
// entry of a name counting. Nothing else of the block is kept or copied.
Config ReadConfig(const char* const* env);
// The process's own environment, read the first time this is called;
// children inherit the process's environment.
std::shared_ptr<const Config> SystemConfig();
// The configuration in effect (the installed one, else SystemConfig()).
std::shared_ptr<const Config> GetConfig();

}  // namespace platform
