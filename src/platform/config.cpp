/*
 * Builds the typed Config from an environment block in one pass over its entries. Each entry whose
 * first byte can start a known name is split at '=', and its name is found by binary search in a
 * sorted table. The first value per name is kept as a view into the block and copied into the
 * record's fields before ReadConfig returns. SystemConfig reads the process's environment once;
 * GetConfig hands out the record installed through slots::ExchangeConfig, else that one.
 */
#include "platform/config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "platform/effect_slots.h"

// The program declares environ itself; standard headers need not declare it.
extern char** environ;

namespace platform {
namespace {

// Guards only g_config; the records are const and shared, so readers keep theirs across a swap.
std::mutex g_config_mu;
std::shared_ptr<const Config> g_config;

// Every variable ReadConfig reads, in byte order (looked up by bisection).
// Plain arrays of characters: a table of pointers would be relocated, and
// so written, at every start.
constexpr char kNames[][33] = {"APPDATA",
                               "BRIVANT_CHANNEL_MCPORTER_SERVICE",
#ifdef BCLI_TEST_OVERRIDES  // the test-only names are in test builds only
                               "BRIVANT_CHANNEL_SIGNIN_ORIGIN",
                               "BRIVANT_CHANNEL_WORKER_TIMING",
#endif
                               "COLORTERM",
                               "DBUS_SESSION_BUS_ADDRESS",
                               "DISPLAY",
                               "HOME",
                               "HTTPS_PROXY",
                               "HTTP_PROXY",
                               "KITTY_WINDOW_ID",
                               "MIVOCLI_DAEMON_REPLACES",
                               "MIVOCLI_DAEMON_WORKER",
                               "MIVOCLI_LOG_LEVEL",
                               "MIVO_ORBIX_DOTENV",
                               "MIVO_ORBIX_MCP_ENV",
                               "MIVO_ORBIX_MCP_URL",
                               "NO_COLOR",
                               "NO_PROXY",
                               "NVM_HOME",
                               "NVM_SYMLINK",
                               "OPENCLAW_STATE_DIR",
                               "PATH",
                               "PROGRAMFILES",
                               "TEMP",
                               "TEMPDIR",
                               "TERM",
                               "TERM_PROGRAM",
                               "TMP",
                               "TMPDIR",
                               "XDG_RUNTIME_DIR",
                               "http_proxy",
                               "https_proxy",
                               "no_proxy"};
// Width 33 fits the longest name, 32 bytes, plus its terminator; in byte order upper-case names
// sort before lower-case ones, so the lower-case proxy names come last.
constexpr size_t kNameCount = std::size(kNames);
static_assert(std::is_sorted(std::begin(kNames), std::end(kNames),
                             [](std::string_view a, std::string_view b) { return a < b; }));

// The bytes some name of the table starts with: an entry starting with
// another (most of a desktop session's) is passed over at once.
constexpr std::array<bool, 256> kFirstBytes = [] {
  std::array<bool, 256> first{};
  for (const auto& name : kNames) first[static_cast<unsigned char>(name[0])] = true;
  return first;
}();

// Whether the table's `entry` comes before `name` in byte order; compared
// in place, as most names differ from the table's in their first bytes.
bool Before(const char* entry, std::string_view name) {
  size_t i = 0;
  while (i < name.size() && entry[i] == name[i]) ++i;
  // An entry that is a proper prefix of the name reaches its terminator, below any name byte:
  // "TMP" comes before "TMPDIR". When the name is a prefix of the entry, or equal to it, the
  // result is false.
  return i < name.size() && static_cast<unsigned char>(entry[i]) < static_cast<unsigned char>(name[i]);
}

// The index of `name` in kNames; kNameCount when it is not there.
size_t NameIndex(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNames), std::end(kNames), name, Before);
  // lower_bound gives the first entry not before the name; only an exact match counts, so a name
  // that is a prefix of an entry is not found.
  if (it == std::end(kNames) || std::string_view(*it) != name) return kNameCount;
  return static_cast<size_t>(it - std::begin(kNames));
}

}  // namespace

Config ReadConfig(const char* const* env) {
  Config c;
  // The value of each name's first entry, pointing into the block.
  std::optional<std::string_view> values[kNameCount];
  for (const char* const* e = env; e && *e; ++e) {
    // An empty entry has first byte 0, which no name starts with, so it is skipped here as well.
    if (!kFirstBytes[static_cast<unsigned char>(**e)]) continue;
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    size_t i = NameIndex(std::string_view(*e, eq - *e));
    // The first entry of a repeated name wins; later ones are ignored.
    if (i < kNameCount && !values[i]) values[i] = std::string_view(eq + 1);
  }
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    size_t i = NameIndex(name);
    // nullopt for an unset name, distinct from a name set to an empty value.
    if (i == kNameCount || !values[i]) return std::nullopt;
    return std::string(*values[i]);
  };
  auto text = [&](std::string_view name) { return get(name).value_or(""); };
  auto either = [&](std::string_view upper, std::string_view lower) {
    std::string v = text(upper);
    // An empty upper-case value falls back to the lower-case one, even when the upper-case one is
    // set.
    return v.empty() ? text(lower) : v;
  };

  c.mcp_url = text("MIVO_ORBIX_MCP_URL");
  c.mcp_env = text("MIVO_ORBIX_MCP_ENV");
  c.dotenv = text("MIVO_ORBIX_DOTENV");
  c.mcporter_service = text("BRIVANT_CHANNEL_MCPORTER_SERVICE");
  c.log_level = text("MIVOCLI_LOG_LEVEL");
  c.worker = text("MIVOCLI_DAEMON_WORKER") == "1";
  // atoll gives 0 for an absent or non-numeric value, the same as no replaced worker.
  c.replaces_worker = std::atoll(text("MIVOCLI_DAEMON_REPLACES").c_str());
  c.openclaw_state_dir = text("OPENCLAW_STATE_DIR");
#ifdef BCLI_TEST_OVERRIDES
  c.signin_origin = text("BRIVANT_CHANNEL_SIGNIN_ORIGIN");
  if (std::string v = text("BRIVANT_CHANNEL_WORKER_TIMING"); !v.empty()) {
    long a = 0, b = 0, d = 0;
    // Needs three comma-separated integers in ms, such as "100,200,300"; any other text leaves
    // worker_timing unset.
    if (std::sscanf(v.c_str(), "%ld,%ld,%ld", &a, &b, &d) == 3)
      c.worker_timing = WorkerTimingOverride{std::chrono::milliseconds(a), std::chrono::milliseconds(b),
                                             std::chrono::milliseconds(d)};
  }
#endif

  c.home = text("HOME");
  c.path = text("PATH");
  c.temp_dir = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    // get, not text: a variable set to an empty value still ends the search and leaves temp_dir
    // empty.
    if (auto v = get(name)) {
      c.temp_dir = *v;
      break;
    }
  }
  c.term = text("TERM");
  c.term_program = text("TERM_PROGRAM");
  c.colorterm = text("COLORTERM");
  c.no_color = !text("NO_COLOR").empty();
  // Being set counts, even with an empty value.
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
  // Built once, thread-safely, on the first call; later changes to environ are not seen here.
  static const std::shared_ptr<const Config> config = [] {
    auto c = std::make_shared<Config>(ReadConfig(environ));
    c->inherit_environment = true;
    return std::shared_ptr<const Config>(std::move(c));
  }();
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
  // Passing null removes the installed record; the previous one is returned so it can be restored.
  std::swap(g_config, c);
  return c;
}
}  // namespace slots

}  // namespace platform
