// The credential store: rules every store obeys (in-memory store), and the
// system store run in child processes: one inside a private session bus
// with an unlocked keyring, one without any session bus.
#include "keychain/keychain.h"
#include "effects/effects.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fakes/scoped_env.h"
#include "keychain/memory_store.h"
#include "platform/process.h"
#include "support/missing_tool.h"

namespace {

// RunChild sets this variable in the child's environment to the mode whose child test should run.
// Each child test skips when the variable is absent or different.
constexpr const char* kChildEnv = "BCLI_KEYCHAIN_CHILD";

bool ChildMode(const char* mode) {
  const char* v = std::getenv(kChildEnv);
  return v && std::string(v) == mode;
}

// Installs a fresh in-memory store through effects::Override for each test, so keychain calls
// reach store_ instead of the system store while fx_ lives.
class MemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<keychain::MemoryKeyStore>();
    fx_.key_store(store_);
  }
  std::shared_ptr<keychain::MemoryKeyStore> store_;
  effects::Override fx_;
};

TEST_F(MemoryStoreTest, AccountsLengthLimitAndProbe) {
  // Set, SetDeviceID, Delete and Probe return an error that tests true on failure, so ASSERT_FALSE
  // means the write worked. The token and the device id are kept as separate entries.
  ASSERT_FALSE(keychain::Set("tok"));
  ASSERT_FALSE(keychain::SetDeviceID("dev"));
  EXPECT_EQ(*keychain::Get(), "tok");
  EXPECT_EQ(*keychain::GetDeviceID(), "dev");

  // Longer than the store takes: refused, the old value stays.
  EXPECT_TRUE(keychain::Set(std::string(keychain::kMaxValueBytes + 1, 'x')));
  EXPECT_EQ(*keychain::Get(), "tok");
  EXPECT_FALSE(keychain::Set(std::string(keychain::kMaxValueBytes, 'x')));

  // Probe succeeds and leaves no entry under its probe account. After FailWith, the store's own
  // message comes back.
  EXPECT_FALSE(keychain::Probe());
  EXPECT_EQ(store_->Entries().count({"mivo-cli", "__probe__"}), 0u);
  store_->FailWith("no store");
  EXPECT_EQ(keychain::Probe().message(), "no store");
}

// Runs this test program again with one child-mode test selected.
platform::ProcessResult RunChild(const std::string& mode, const std::string& filter, std::vector<std::string> wrapper,
                                 std::map<std::string, std::optional<std::string>> env) {
  // The child's command line is the wrapper's argv, then this executable with a gtest filter that
  // selects one child test. kChildEnv is set to the mode, stderr is captured for the noise check,
  // and a 60-second timeout bounds a hung child.
  platform::ProcessOptions o;
  o.argv = std::move(wrapper);
  o.argv.push_back(platform::ExecutablePath());
  o.argv.push_back("--gtest_filter=" + filter);
  env[kChildEnv] = mode;
  o.env = std::move(env);
  o.err = platform::StreamMode::Capture;
  o.timeout = std::chrono::seconds(60);
  auto r = platform::RunProcess(o);
  EXPECT_TRUE(r.ok()) << r.error().message();
  // A failed launch returns an empty result, so the caller's checks on exit code and output fail
  // instead of reading a missing value.
  return r.ok() ? *r : platform::ProcessResult{};
}

// GLib's own diagnostics look like "(program:pid): Domain-WARNING **: ...".
void ExpectNoLibraryNoise(const std::string& err) { EXPECT_EQ(err.find("(test_keychain:"), std::string::npos) << err; }

TEST(SystemStore, WithoutSessionBusFailsFastEverywhere) {
  // A bus address that leads nowhere, and no bus configured at all.
  for (std::optional<std::string> address :
       {std::optional<std::string>("unix:path=/nonexistent/bcli-bus"), std::optional<std::string>()}) {
    // One run points the bus address at a socket that does not exist, the other sets none. Both
    // remove DISPLAY and point XDG_RUNTIME_DIR nowhere, so no bus can be found.
    auto r = RunChild(
        "nobus", "SystemStoreChild.NoBus", {},
        {{"DBUS_SESSION_BUS_ADDRESS", address}, {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", "/nonexistent"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A skipped child test prints no line saying 1 test passed, so this check confirms the
    // selected test really ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    ExpectNoLibraryNoise(r.err);
  }
}

TEST(SystemStoreChild, NoBus) {
  if (!ChildMode("nobus")) GTEST_SKIP() << "runs as a child of SystemStore";
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(keychain::Get().ok());
  EXPECT_TRUE(keychain::Set("t"));
  EXPECT_TRUE(keychain::Delete());
  EXPECT_TRUE(keychain::Probe());
  // All four calls must fail, and within 3 seconds in total, so none of them waits for a bus.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(SystemStore, AgainstARealKeyring) {
  if (platform::LookPath("dbus-run-session").empty() || platform::LookPath("gnome-keyring-daemon").empty() ||
      platform::LookPath("secret-tool").empty())
    SKIP_OR_FAIL_WITHOUT_TOOL("dbus-run-session, gnome-keyring-daemon or secret-tool missing");
  fakes::TempFolder home;
  // dbus-run-session starts a private session bus. The sh script pipes a password to a new keyring
  // daemon to unlock it, then execs the remaining arguments (this program, with sh as $0). HOME is
  // a temporary folder and XDG_DATA_HOME is removed, so keyring data goes under that folder.
  auto r = RunChild("keyring", "SystemStoreChild.Keyring",
                    {"dbus-run-session", "--", "sh", "-c",
                     "echo pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$@\"", "sh"},
                    {{"HOME", home.path()}, {"DISPLAY", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  // The child prints NO-KEYRING when its probe fails, which means the keyring did not come up.
  if (r.out.find("NO-KEYRING") != std::string::npos) SKIP_OR_FAIL_WITHOUT_TOOL("keyring did not start");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  ExpectNoLibraryNoise(r.err);
}

// Returns secret-tool's stdout, or "<failed>" when it cannot run or exits with failure. Input goes
// to stdin only when it is non-empty.
std::string SecretTool(std::vector<std::string> args, const std::string& input = "") {
  platform::ProcessOptions o;
  o.argv = {"secret-tool"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  if (!input.empty()) o.stdin_data = input;
  o.timeout = std::chrono::seconds(10);
  auto r = platform::RunProcess(o);
  return r.ok() && r->Succeeded() ? r->out : "<failed>";
}

// Locks the default collection through libsecret directly. If the cached state still says
// unlocked, it is read again after a refresh.
void LockDefaultCollection() {
  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  ASSERT_NE(svc, nullptr);
  SecretCollection* coll =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_NE(coll, nullptr);
  GList* objs = g_list_append(nullptr, coll);
  secret_service_lock_sync(svc, objs, nullptr, nullptr, &err);
  g_list_free(objs);
  ASSERT_EQ(err, nullptr) << err->message;
  ASSERT_TRUE(secret_collection_get_locked(coll) ||
              (secret_collection_refresh(coll), secret_collection_get_locked(coll)));
  g_object_unref(coll);
  g_object_unref(svc);
}

TEST(SystemStoreChild, Keyring) {
  if (!ChildMode("keyring")) GTEST_SKIP() << "runs as a child of SystemStore";
  if (keychain::Probe()) {
    std::printf("NO-KEYRING\n");
    GTEST_SKIP();
  }
  // Missing entries read as empty; deleting them is no error.
  auto missing = keychain::Get();
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_EQ(*missing, "");
  EXPECT_FALSE(keychain::Delete());
  // The probe run above left no entry behind.
  EXPECT_EQ(SecretTool({"lookup", "service", "mivo-cli", "account", "__probe__"}), "<failed>");

  // An entry made by another tool with the same attributes is found.
  SecretTool({"store", "--label=seed", "service", "mivo-cli", "account", "token"}, "seeded");
  // Lookup goes by the service and account attributes alone, so an entry made by another tool
  // under another label is found.
  EXPECT_EQ(*keychain::Get(), "seeded");

  ASSERT_FALSE(keychain::Set("tok-1"));
  ASSERT_FALSE(keychain::Set("tok-2"));  // replaces, no second entry
  ASSERT_FALSE(keychain::SetDeviceID("dev-1"));
  EXPECT_EQ(*keychain::Get(), "tok-2");
  EXPECT_EQ(*keychain::GetDeviceID(), "dev-1");
  // secret-tool sees the replaced value, so Set updated the existing entry.
  EXPECT_EQ(SecretTool({"lookup", "service", "mivo-cli", "account", "token"}), "tok-2");
  EXPECT_TRUE(keychain::Set(std::string(keychain::kMaxValueBytes + 1, 'x')));
  EXPECT_EQ(*keychain::Get(), "tok-2");

  // Delete removes only the token, and the device id entry stays.
  ASSERT_FALSE(keychain::Delete());
  EXPECT_EQ(*keychain::Get(), "");
  EXPECT_EQ(*keychain::GetDeviceID(), "dev-1");

  // A locked keyring is never unlocked (no prompt): it fails, quickly.
  ASSERT_FALSE(keychain::Set("tok-3"));
  LockDefaultCollection();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(keychain::Get().ok());
  EXPECT_TRUE(keychain::Set("tok-4"));
  EXPECT_TRUE(keychain::Probe());
  // Each call fails without a prompt to unlock, and 8 seconds bounds all three.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

}  // namespace
