// The effects bundle: an override installs its replacements at once and
// puts back exactly what it replaced; the real sleeper can be cut short; the
// slots stay private to the bundle.
#include "effects/effects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/io.h"
#include "keychain/memory_store.h"
#include "platform/fs.h"
#include "support/fake_clock.h"
#include "support/fake_processes.h"
#include "support/scripted_caller.h"

namespace {

// Always returns n bytes of 0x11, so a UUID built from it is fixed. Setting the version nibble
// gives 41, and the variant bits give 0x11 & 0x3f | 0x80 = 0x91, hence 4111-9111.
class FixedRandom : public platform::Random {
 public:
  std::string Bytes(size_t n) override { return std::string(n, '\x11'); }
};

TEST(Override, InstallsEveryEffectAndRestoresIt) {
  std::ostringstream out, err;
  testsupport::FakeClock clock(1700000000);
  testsupport::FakeProcesses procs;
  FixedRandom random;
  auto store = std::make_shared<keychain::MemoryKeyStore>();
  auto caller = std::make_shared<testsupport::ScriptedCaller>();
  caller->OnStructured("t", R"({"ok":true})");
  procs.paths["tool"] = "/bin/tool";
  std::string fetched;
  {
    effects::Override fx;
    // Setters return the override, so all replacements chain and take effect at once.
    fx.out(out).err(err).stdin_text(R"({"a":1})").clock(clock).sleeper(clock).processes(procs);
    fx.http([](const platform::HttpRequest& r) -> core::Result<platform::HttpResponse> {
      platform::HttpResponse resp;
      resp.status = 204;
      resp.body = r.url;
      return resp;
    });
    fx.caller(caller).key_store(store).home("/nowhere/home").random(random);
    fx.images([&](const std::string& url) -> core::Result<std::string> {
      fetched = url;
      return std::string("png");
    });
    fx.color(ui::ColorProfile::ANSI16).image_protocol(ui::ImageProtocol::Kitty);
    fx.terminal([] { return std::unique_ptr<ui::Terminal>(); });

    core::Stdout() << "o";
    core::Stderr() << "e";
    EXPECT_EQ(platform::Stdin().Kind(), platform::InputKind::Pipe);
    ASSERT_TRUE(platform::Stdin().ShouldRead());
    auto in = platform::Stdin().ReadAll();
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(*in, R"({"a":1})");
    EXPECT_EQ(platform::NowUnix(), 1700000000);
    // The fake clock also serves as the sleeper, so sleeping returns true at once and moves the
    // time by 120 s, from 1700000000 to 1700000120.
    EXPECT_TRUE(platform::SleepFor(std::chrono::minutes(2)));
    EXPECT_EQ(platform::NowUnix(), 1700000120);  // the sleep moved the clock, nobody waited
    EXPECT_EQ(platform::Processes().LookPath("tool"), "/bin/tool");
    platform::HttpRequest req;
    req.url = "https://x.example.com/";
    auto resp = platform::HttpDo(req);
    ASSERT_TRUE(resp.ok());
    EXPECT_EQ(resp->status, 204);
    EXPECT_TRUE(mcp::CallMCP("t", {}).ok());
    EXPECT_EQ(caller->calls.size(), 1u);
    EXPECT_FALSE(keychain::Set("tok"));
    EXPECT_EQ(store->Entries().size(), 1u);
    // DataDir is the overridden home plus /.mivocli.
    EXPECT_EQ(platform::DataDir(), "/nowhere/home/.mivocli");
    EXPECT_EQ(platform::NewUUID(), "11111111-1111-4111-9111-111111111111");
    (void)ui::FetchImage("https://img.example.com/a.png");
    EXPECT_EQ(fetched, "https://img.example.com/a.png");
    EXPECT_EQ(ui::CurrentColorProfile(), ui::ColorProfile::ANSI16);
    EXPECT_EQ(ui::OpenTerminal(), nullptr);
  }
  // Text written inside the scope reached only the replacement streams.
  EXPECT_EQ(out.str(), "o");
  EXPECT_EQ(err.str(), "e");
  EXPECT_EQ(&platform::Stdin(), &platform::SystemStdin());
  EXPECT_NE(&platform::Processes(), &procs);
  // After the scope the real clock is back, so the fake time is gone.
  EXPECT_NE(platform::NowUnix(), 1700000120);
  EXPECT_NE(platform::NewUUID(), "11111111-1111-4111-9111-111111111111");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(platform::HomeDir(), home ? home : "");
  EXPECT_FALSE(mcp::DefaultCaller() == caller);
}

// Inside inner, the later out(c) wins. Ending inner puts back a, the stream in place before inner
// began, not the intermediate b.
TEST(Override, NestedOverridesUnwindInOrder) {
  std::ostringstream a, b, c;
  effects::Override outer;
  outer.out(a);
  {
    effects::Override inner;
    inner.out(b).out(c);
    core::Stdout() << "c";
  }
  core::Stdout() << "a";
  EXPECT_EQ(a.str(), "a");
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(c.str(), "c");
}

// Fields of the configuration are put back one by one, so two overrides of
// different fields may end in either order; a child process sees the
// environment the configuration hands on.
TEST(Override, ConfigFieldsUnwindOnTheirOwn) {
  // Snapshot of the configuration before either override, used to check each field comes back.
  const auto before = platform::GetConfig();
  auto first = std::make_unique<effects::Override>();
  first->home("/h1").config(&platform::Config::mcp_url, "http://one");
  auto second = std::make_unique<effects::Override>();
  second->config(&platform::Config::worker, true).child_env("BCLI_CONFIG_MARK", "m");
  EXPECT_EQ(platform::HomeDir(), "/h1");
  EXPECT_EQ(platform::GetConfig()->mcp_url, "http://one");
  EXPECT_TRUE(platform::GetConfig()->worker);
  platform::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "printf %s \"$BCLI_CONFIG_MARK\""};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "m");

  // With second still alive, home and mcp_url return to their old values while worker stays true.
  // Each field is restored on its own, not the whole configuration at once.
  first.reset();  // the outer one ends first
  EXPECT_EQ(platform::HomeDir(), before->home);
  EXPECT_EQ(platform::GetConfig()->mcp_url, before->mcp_url);
  EXPECT_TRUE(platform::GetConfig()->worker);
  second.reset();
  EXPECT_EQ(platform::GetConfig()->worker, before->worker);
  EXPECT_EQ(platform::GetConfig()->child_env, before->child_env);

  // A whole configuration of a test gives children exactly the environment
  // it names, nothing inherited.
  effects::Override whole;
  platform::Config fake;
  // A nullopt entry names a variable the child must not get. The child's environment holds only
  // the named values, with nothing inherited from the test process.
  fake.child_env = {{"BCLI_ONLY", "1"}, {"BCLI_GONE", std::nullopt}};
  whole.config(fake).child_env("BCLI_MARK", "m");
  // A default-built Config has an empty path.
  EXPECT_EQ(platform::GetConfig()->path, "");
  o.argv = {"/usr/bin/env"};
  r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "BCLI_MARK=m\nBCLI_ONLY=1\n");
}

// A pipe is read only when it has text; a file is read even when empty; a terminal or no input is
// never read.
TEST(Override, StandardInputKinds) {
  struct Case {
    platform::InputKind kind;
    std::string text;
    bool read;
  } cases[] = {
      {platform::InputKind::Pipe, "{}", true},  {platform::InputKind::Pipe, "", false},
      {platform::InputKind::File, "", true},    {platform::InputKind::Terminal, "{}", false},
      {platform::InputKind::None, "{}", false},
  };
  for (const auto& c : cases) {
    effects::Override fx;
    fx.stdin_text(c.text, c.kind);
    EXPECT_EQ(platform::Stdin().Kind(), c.kind);
    EXPECT_EQ(platform::Stdin().ShouldRead(), c.read) << static_cast<int>(c.kind) << c.text;
  }
}

TEST(SystemSleeper, WakeCutsASleepShortUntilReset) {
  platform::Sleeper& s = platform::SystemSleeper();
  // The wake may land before Sleep starts. The first Sleep still returns false, because a wake
  // holds until Reset, as the second Sleep shows.
  std::thread waker([&] { s.Wake(); });
  EXPECT_FALSE(s.Sleep(std::chrono::hours(1)));  // returns once woken, however long it was
  waker.join();
  EXPECT_FALSE(s.Sleep(std::chrono::hours(1)));  // a stop request holds
  s.Reset();
  // After Reset, a full sleep completes and returns true.
  EXPECT_TRUE(s.Sleep(std::chrono::nanoseconds(1)));
}

TEST(Install, SystemBundleIsTheProcessOwn) {
  std::ostringstream out;
  effects::Override fx;  // puts back what the test run had
  fx.out(out);
  // Install swaps in the real process bundle globally: std::cout for output, the system stdin and
  // the system clock.
  effects::Install(effects::System());
  EXPECT_EQ(&core::Stdout(), &std::cout);
  EXPECT_EQ(&platform::Stdin(), &platform::SystemStdin());
  auto before = std::chrono::system_clock::now();
  // The real clock can only be at or after the time read just before.
  EXPECT_GE(platform::Now(), before);
}

// Only the bundle installs effects: no other source includes a slot header.
TEST(Slots, IncludedOnlyByTheBundleAndTheirOwners) {
  namespace fs = std::filesystem;
  // BCLI_SOURCE_DIR is supplied at build time as the source tree's root.
  const fs::path src = fs::path(BCLI_SOURCE_DIR) / "src";
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), src);
    // The module is the first path component under src.
    const std::string module = rel.begin()->string();
    std::ifstream f(e.path());
    std::string line;
    while (std::getline(f, line)) {
      // Only lines that start with an include in quotes and name some effect_slots.h header are
      // checked.
      if (line.rfind("#include \"", 0) != 0 || line.find("/effect_slots.h\"") == std::string::npos) continue;
      // Offset 10 is the length of the include prefix up to the opening quote, so
      // "platform/effect_slots.h" gives the owner platform.
      const std::string owner = line.substr(10, line.find('/') - 10);
      // A slot header may be included only by the effects module or by the module that owns it.
      EXPECT_TRUE(module == "effects" || module == owner) << rel << ": " << line;
    }
  }
}

}  // namespace
