#include "platform/config.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/effect_slots.h"

extern char** environ;

namespace platform {
namespace {

std::mutex g_config_mu;
std::shared_ptr<const Config> g_config;

}  // namespace

Config ReadConfig(const char* const* env) {
  Config c;
  std::map<std::string_view, std::string_view> vars;
  for (const char* const* e = env; e && *e; ++e) {
    std::string_view kv(*e);
    c.environment.emplace_back(kv);
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(kv.substr(0, eq), kv.substr(eq + 1));  // the first entry of a name counts
  }
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return std::string(it->second);
  };
  auto text = [&](std::string_view name) { return get(name).value_or(""); };
  auto either = [&](std::string_view upper, std::string_view lower) {
    std::string v = text(upper);
    return v.empty() ? text(lower) : v;
  };

  c.mcp_url = text("MIVO_ORBIX_MCP_URL");
  c.mcp_env = text("MIVO_ORBIX_MCP_ENV");
  c.dotenv = text("MIVO_ORBIX_DOTENV");
  c.mcporter_service = text("BRIVANT_CHANNEL_MCPORTER_SERVICE");
  c.log_level = text("MIVOCLI_LOG_LEVEL");
  c.worker = text("MIVOCLI_DAEMON_WORKER") == "1";
  c.replaces_worker = std::atoll(text("MIVOCLI_DAEMON_REPLACES").c_str());
  c.openclaw_state_dir = text("OPENCLAW_STATE_DIR");
#ifdef BCLI_TEST_OVERRIDES
  c.signin_origin = text("BRIVANT_CHANNEL_SIGNIN_ORIGIN");
  if (std::string v = text("BRIVANT_CHANNEL_WORKER_TIMING"); !v.empty()) {
    long a = 0, b = 0, d = 0;
    if (std::sscanf(v.c_str(), "%ld,%ld,%ld", &a, &b, &d) == 3)
      c.worker_timing = WorkerTimingOverride{std::chrono::milliseconds(a), std::chrono::milliseconds(b),
                                             std::chrono::milliseconds(d)};
  }
#endif

  c.home = text("HOME");
  c.path = text("PATH");
  c.temp_dir = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (auto v = get(name)) {
      c.temp_dir = *v;
      break;
    }
  }
  c.term = text("TERM");
  c.term_program = text("TERM_PROGRAM");
  c.colorterm = text("COLORTERM");
  c.no_color = !text("NO_COLOR").empty();
  c.kitty_window = get("KITTY_WINDOW_ID").has_value();
  c.http_proxy = either("HTTP_PROXY", "http_proxy");
  c.https_proxy = either("HTTPS_PROXY", "https_proxy");
  c.no_proxy = either("NO_PROXY", "no_proxy");
  c.session_bus_address = text("DBUS_SESSION_BUS_ADDRESS");
  c.display = text("DISPLAY");
  c.runtime_dir = text("XDG_RUNTIME_DIR");
  c.program_files = text("PROGRAMFILES");
  c.app_data = text("APPDATA");
  c.nvm_home = text("NVM_HOME");
  c.nvm_symlink = text("NVM_SYMLINK");
  return c;
}

std::shared_ptr<const Config> SystemConfig() {
  static const std::shared_ptr<const Config> config = std::make_shared<const Config>(ReadConfig(environ));
  return config;
}

std::shared_ptr<const Config> GetConfig() {
  {
    std::lock_guard<std::mutex> lock(g_config_mu);
    if (g_config) return g_config;
  }
  return SystemConfig();
}

namespace slots {
std::shared_ptr<const Config> ExchangeConfig(std::shared_ptr<const Config> c) {
  std::lock_guard<std::mutex> lock(g_config_mu);
  std::swap(g_config, c);
  return c;
}
}  // namespace slots

}  // namespace platform
