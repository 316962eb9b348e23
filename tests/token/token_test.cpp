/*
 * Tests the token module: reading and writing single keys in .env files, which .env path is read
 * and which is written, pulling an Authorization value out of mcporter output, resolving a token
 * from the keychain, then .env, then mcporter, and saving a token to the keychain with a .env
 * fallback. Every test runs under TokenTest. It points home at a temporary folder, installs an
 * in-memory key store and fake processes through one effects::Override, and sets the dotenv and
 * mcporter service settings to empty. Tests then steer each source directly, through
 * store_->FailWith, procs_.run_result and files written under home_.
 */
#include "token/token.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/registry.h"
#include "effects/effects.h"
#include "fakes/scoped_env.h"
#include "keychain/memory_store.h"
#include "support/fake_processes.h"

namespace {

// Held as a std::string so the cases can build whole expected files with +.
const std::string kHeader = token::kDotenvHeader;

// HOME in a temporary folder, an in-memory credential store, no token
// variables and a PATH that holds only the test's own tools and the system.
class TokenTest : public ::testing::Test {
 protected:
  // Setting the dotenv and mcporter service settings to empty means only the default paths and
  // service name apply until a test sets them.
  void SetUp() override {
    fx_.config(&platform::Config::home, home_.path());
    fx_.config(&platform::Config::dotenv, "");
    fx_.config(&platform::Config::mcporter_service, "");
    store_ = std::make_shared<keychain::MemoryKeyStore>();
    fx_.key_store(store_).processes(procs_);
    // TokenMissingMessage's expected text names the binary, so the name is fixed here for every
    // test.
    core::SetBinaryName("brivant-channel-cli");
  }
  // mcporter prints `out` and exits with `status`.
  void FakeMCPorter(const std::string& out, int status = 0) {
    // Clears any run_error left from an earlier setup, so the next run returns run_result instead
    // of failing to start.
    procs_.run_error.clear();
    // Only the exit status and standard output vary; the other fields stay at zero, false and
    // empty.
    procs_.run_result = {status, 0, false, out, ""};
  }
  // The argv of the last run, or empty when mcporter never ran; this checks which service name was
  // asked for.
  std::vector<std::string> MCPorterArgs() const {
    return procs_.runs.empty() ? std::vector<std::string>{} : procs_.runs.back().argv;
  }

  // The tool's own .env under the temporary home: the default path for both reading and writing.
  std::string OwnEnv() const { return home_.Join(".mivocli/.env"); }

  fakes::TempFolder home_;
  std::shared_ptr<keychain::MemoryKeyStore> store_;
  testsupport::FakeProcesses procs_;
  // Declared last, so it is destroyed first: the overrides are undone before the fake processes,
  // the store and the temporary folder go away.
  effects::Override fx_;
};

// Rules the cases pin down: an export prefix and single blanks around "=" are accepted; two blanks
// before "=" are not; the first assignment wins; comment lines, surrounding blanks and a trailing
// CR are skipped; longer names such as MIVO_ORBIX_TOKEN_OLD never match; double quotes unescape \"
// and \\; single quotes keep backslashes raw but trim inner blanks; a lone quote stays as text.
TEST_F(TokenTest, ReadDotenvKeyLineRules) {
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"export MIVO_ORBIX_TOKEN = 'abc'\n", "abc"},
      {"MIVO_ORBIX_TOKEN  = abc\n", ""},  // two blanks before "=": not an assignment
      {"MIVO_ORBIX_TOKEN=\"\"\n", ""},
      {"MIVO_ORBIX_TOKEN=first\nMIVO_ORBIX_TOKEN=second\n", "first"},
      {"# MIVO_ORBIX_TOKEN=commented\n\n  MIVO_ORBIX_TOKEN=  spaced  \r\n", "spaced"},
      {"MIVO_ORBIX_TOKEN_OLD=x\nMIVO_ORBIX_TOKENX=y\n", ""},
      {R"(MIVO_ORBIX_TOKEN="ab\"c\\d")", "ab\"c\\d"},
      {"MIVO_ORBIX_TOKEN='  keep \\\" raw  '", "keep \\\" raw"},
      {"MIVO_ORBIX_TOKEN=\"", "\""},  // one quote is not a quoted value
      {"", ""},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same case.env, so no case sees an earlier case's lines.
    std::string path = home_.Write("case.env", c.file);
    EXPECT_EQ(token::ReadDotenvKey(path, "MIVO_ORBIX_TOKEN"), c.want) << c.file;
  }
  // A missing file reads as an empty value, not an error.
  EXPECT_EQ(token::ReadDotenvKey(home_.Join("missing.env"), "MIVO_ORBIX_TOKEN"), "");
}

// A falsy error means success. New or empty files get the header and then the key. Text that is
// already there gets a final LF if missing, then a blank line, the header and the key. An existing
// assignment is replaced in place and later ones are dropped. When the header is already present,
// only a blank line and the key are added. Every other line is kept byte for byte, CRLF included.
TEST_F(TokenTest, WriteDotenvKeyShapesTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"new file", std::nullopt, kHeader + "\nMIVO_ORBIX_TOKEN=\"v\"\n"},
      {"empty file", "", kHeader + "\nMIVO_ORBIX_TOKEN=\"v\"\n"},
      {"two keys ending in LF", "A=1\nB=2\n", "A=1\nB=2\n\n" + kHeader + "\nMIVO_ORBIX_TOKEN=\"v\"\n"},
      {"one key without LF", "A=1", "A=1\n\n" + kHeader + "\nMIVO_ORBIX_TOKEN=\"v\"\n"},
      {"replace first, drop later", "MIVO_ORBIX_TOKEN=a\n# note\nexport MIVO_ORBIX_TOKEN=b\nC=3",
       "MIVO_ORBIX_TOKEN=\"v\"\n# note\nC=3\n"},
      {"header already there", kHeader + "\nMIVO_ORBIX_DEVICE_ID=\"d\"\n",
       kHeader + "\nMIVO_ORBIX_DEVICE_ID=\"d\"\n\nMIVO_ORBIX_TOKEN=\"v\"\n"},
      {"other lines untouched", "  X = 1 \r\n\nMIVO_ORBIX_TOKEN =old\n", "  X = 1 \r\n\nMIVO_ORBIX_TOKEN=\"v\"\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a folder of its own. For "new file" nothing is written first, so
    // WriteDotenvKey must create w/new file itself.
    std::string rel = std::string("w/") + c.name + "/.env";
    // Written 0644 so the 0600 check proves the write narrows the permissions.
    if (c.before) home_.Write(rel, *c.before, 0644);
    ASSERT_FALSE(token::WriteDotenvKey(home_.Join(rel), "MIVO_ORBIX_TOKEN", "v")) << c.name;
    EXPECT_EQ(home_.Read(rel), c.after) << c.name;
    // Holds a credential: private, also when it was readable by others.
    EXPECT_EQ(home_.Mode(rel), 0600) << c.name;
  }
}

// A value holding a quote and a backslash is stored escaped inside double quotes and reads back
// unchanged. Missing parent folders are made with mode 0700.
TEST_F(TokenTest, WriteDotenvKeyEscapesRefusesLineBreaksAndMakesPrivateFolders) {
  std::string path = home_.Join("deep/er/.env");
  const std::string value = "ab\"c\\d";
  ASSERT_FALSE(token::WriteDotenvKey(path, "K", value));
  EXPECT_NE(home_.Read("deep/er/.env").find("K=\"ab\\\"c\\\\d\"\n"), std::string::npos);
  EXPECT_EQ(token::ReadDotenvKey(path, "K"), value);
  EXPECT_EQ(home_.Mode("deep"), 0700);
  EXPECT_EQ(home_.Mode("deep/er"), 0700);

  // LF and CR are both refused, with the same message.
  for (const char* bad : {"a\nb", "a\rb"}) {
    auto err = token::WriteDotenvKey(path, "K", bad);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "值不能包含换行符");
  }
  // After the refused writes the earlier value still reads back, so a refused write leaves the
  // file as it was.
  EXPECT_EQ(token::ReadDotenvKey(path, "K"), value);

  // A folder that cannot be made.
  home_.Write("file", "x");
  // "file" is a regular file, so file/sub cannot be made; the error names that folder.
  auto err = token::WriteDotenvKey(home_.Join("file/sub/.env"), "K", "v");
  ASSERT_TRUE(err);
  // rfind(prefix, 0) == 0 checks only the start, because the system's error text after it varies.
  EXPECT_EQ(err.message().rfind("创建目录 " + home_.Join("file/sub") + " 失败: ", 0), 0u) << err.message();
}

// The link exists, but opening it fails because it loops. The write must fail with a read error
// and leave the link in place rather than replace it.
TEST_F(TokenTest, WriteDotenvKeyLeavesAFileItCannotReadAlone) {
  // A link pointing at itself exists but cannot be read; rewriting it as if
  // it were empty would drop whatever keys it is meant to hold.
  const std::string path = home_.Join(".env");
  ASSERT_EQ(::symlink(".env", path.c_str()), 0);
  auto err = token::WriteDotenvKey(path, "K", "v");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("读取 " + path + " 失败: ", 0), 0u) << err.message();
  // One byte short of the buffer, so the result stays zero-terminated for EXPECT_STREQ; 4 is the
  // length of ".env".
  char target[16] = {};
  EXPECT_EQ(::readlink(path.c_str(), target, sizeof target - 1), 4);
  EXPECT_STREQ(target, ".env");
}

// The OpenClaw file is read only while the tool's own file is missing, and writes always go to the
// tool's own file. Once that file exists it is the one read again.
TEST_F(TokenTest, DotenvPaths) {
  EXPECT_EQ(token::GetDotenvPath(), OwnEnv());
  EXPECT_EQ(token::GetWriteDotenvPath(), OwnEnv());

  // Only the OpenClaw file exists: it is read; writing still goes to our own.
  home_.Write(".openclaw/.env", "MIVO_ORBIX_TOKEN=claw\n");
  EXPECT_EQ(token::GetDotenvPath(), home_.Join(".openclaw/.env"));
  EXPECT_EQ(token::ReadTokenFromDotenv(), "claw");
  ASSERT_FALSE(token::WriteDotenvToken("own"));
  EXPECT_EQ(token::GetDotenvPath(), OwnEnv());
  EXPECT_EQ(token::ReadTokenFromDotenv(), "own");

  // The setting is trimmed and its ~ expanded to the home folder; it changes only the read path.
  fx_.config(&platform::Config::dotenv, "  ~/custom/x.env ");
  EXPECT_EQ(token::GetDotenvPath(), home_.Join("custom/x.env"));
  EXPECT_EQ(token::GetWriteDotenvPath(), OwnEnv());

  // The working folder is restored right after the single call that needs it, before any check can
  // stop the test there.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(home_.path().c_str()), 0);
  fx_.config(&platform::Config::dotenv, "sub/../rel.env");
  std::string rel = token::GetDotenvPath();
  ASSERT_EQ(chdir(cwd), 0);
  // Canonicalized because the path built from the working folder has links resolved, and the raw
  // temporary path may differ.
  EXPECT_EQ(rel, std::filesystem::canonical(home_.path()).string() + "/rel.env");

  // No home folder: paths relative to the working folder.
  fx_.config(&platform::Config::dotenv, "");
  fx_.config(&platform::Config::home, "");
  // With no home folder and no setting, the write path is relative to the working folder.
  EXPECT_EQ(token::GetWriteDotenvPath(), ".mivocli/.env");
}

// The key is matched without regard to case and only at the start of a line, so X-Authorization is
// rejected. An empty value is skipped for a later line. A Bearer prefix in any case and the blanks
// around it are stripped; a value without Bearer comes back as is, minus its CR.
TEST_F(TokenTest, ParseAuthorizationFromOutput) {
  struct Case {
    const char* out;
    const char* want;
  } cases[] = {
      {"name: x\n   authorization:   Bearer    tok-1  \n", "tok-1"},
      {"Authorization:    \nAUTHORIZATION: bearer tok-2\n", "tok-2"},
      {"Authorization: raw-token\r\n", "raw-token"},
      {"X-Authorization: no\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(token::ParseAuthorizationFromOutput(c.out), c.want) << c.out;
}

// All three sources hold a token at once, so each step shows which source wins and which falls
// through.
TEST_F(TokenTest, ResolveOrderAndSourceLabels) {
  FakeMCPorter("headers:\n  Authorization: Bearer from-mcporter\n");
  home_.Write(".mivocli/.env", "MIVO_ORBIX_TOKEN=from-dotenv\n");
  ASSERT_FALSE(keychain::Set("from-keychain"));

  auto r = token::Resolve();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->token, "from-keychain");
  EXPECT_EQ(r->source, "keychain");

  // The store keeps failing for the rest of the test, so every later Resolve skips the keychain.
  store_->FailWith("store down");  // a failing store is passed over silently
  r = token::Resolve();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->token, "from-dotenv");
  EXPECT_EQ(r->source, "dotenv");

  // An empty value counts as no token, so resolution moves on to mcporter.
  home_.Write(".mivocli/.env", "MIVO_ORBIX_TOKEN=\n");
  r = token::Resolve();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->token, "from-mcporter");
  EXPECT_EQ(r->source, "mcporter");
  EXPECT_EQ(MCPorterArgs(), (std::vector<std::string>{"mcporter", "config", "get", "brivant-channel-mcp"}));

  // The service setting is trimmed, then passed as one argv element, shell characters and all.
  fx_.config(&platform::Config::mcporter_service, " my svc; $(x) ");
  ASSERT_TRUE(token::Resolve().ok());
  EXPECT_EQ(MCPorterArgs(), (std::vector<std::string>{"mcporter", "config", "get", "my svc; $(x)"}));
}

// A nonzero exit discards even a valid header, output without Authorization gives nothing, and a
// start failure counts as none. Each case ends in the same error text.
TEST_F(TokenTest, NoTokenAnywhere) {
  // mcporter failing, printing nothing useful, or missing: all mean "none".
  for (int variant = 0; variant < 3; ++variant) {
    if (variant == 0) FakeMCPorter("Authorization: Bearer t\n", 1);
    if (variant == 1) FakeMCPorter("nothing here\n");
    if (variant == 2) procs_.run_error = "exec: \"mcporter\": executable file not found in $PATH";
    auto r = token::Resolve();
    ASSERT_FALSE(r.ok()) << variant;
    EXPECT_EQ(r.error().message(), token::TokenMissingMessage());
  }
  std::string msg = token::TokenMissingMessage();
  // The message names the binary set in SetUp and the OwnEnv path, which changes with the
  // temporary home.
  EXPECT_EQ(msg,
            "未登录（已查密钥链 → .env 文件）。\n请执行 `brivant-channel-cli login` 登录（扫码授权）。\n"
            "登录后自检：执行 `brivant-channel-cli login status`。\n若存在旧版 .env 文件（" +
                OwnEnv() + "），仍会作为 fallback 读取。");
}

TEST_F(TokenTest, PersistTokenShapes) {
  auto ok = token::PersistToken("tok");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->ToJSON(), (core::Object{{"keychainOk", true}, {"keychainMessage", "已写入系统密钥链"}}));
  EXPECT_EQ(*keychain::Get(), "tok");
  EXPECT_FALSE(std::filesystem::exists(OwnEnv()));

  // Too long for the store: ends in the .env file.
  const std::string long_token(3000, 't');
  auto fallback = token::PersistToken(long_token);
  ASSERT_TRUE(fallback.ok());
  core::Object shown = fallback->ToJSON();
  EXPECT_EQ(shown.at("keychainOk"), core::Value(false));
  EXPECT_EQ(shown.at("dotenvFallback"), core::Value(true));
  EXPECT_EQ(shown.at("dotenvPath"), core::Value(OwnEnv()));
  EXPECT_NE(fallback->keychain_message.find("密钥链不可用（credential too long"), std::string::npos);
  EXPECT_EQ(token::ReadDotenvKey(OwnEnv(), "MIVO_ORBIX_TOKEN"), long_token);
  EXPECT_EQ(home_.Mode(".mivocli/.env"), 0600);
  EXPECT_EQ(home_.Mode(".mivocli"), 0700);

  // Both fail: the store, and a data folder that is a file.
  store_->FailWith("store down");
  // The fallback made .mivocli as a folder. Replacing it with a file makes the .env write fail as
  // well, so both paths fail together.
  std::filesystem::remove_all(home_.Join(".mivocli"));
  home_.Write(".mivocli", "not a folder");
  auto both = token::PersistToken("tok2");
  ASSERT_FALSE(both.ok());
  // The error message starts with the store's own text, then goes on to the .env failure.
  EXPECT_EQ(both.error().message().rfind("写入失败：密钥链不可用（store down），.env 也写入失败（", 0), 0u)
      << both.error().message();
}

}  // namespace
