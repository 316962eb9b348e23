/*
 * Exercises the logger and its rotating file writer. LogTest gives each test a temporary home
 * path. Because log::Init sets process-wide state, TearDown shuts the logger down and restores the
 * Info level so no test leaks into the next. Logger tests read the file back and match each JSON
 * line with a regex. Rotation tests drive RotatingWriter directly in a mkdtemp folder, with a fake
 * clock injected through effects::Override so backup names can be predicted. ArgSummary tests
 * check how argument values are masked or reduced before they are logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/log.h"
#include "core/log_writer.h"
#include "effects/effects.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

// Reads a gzip file into a string in 4 KiB chunks. gzread returns 0 at the end and a negative
// value on error, and either one ends the loop.
std::string Gunzip(const std::string& p) {
  gzFile g = gzopen(p.c_str(), "rb");
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(g);
  return out;
}

using testsupport::FileMode;
using testsupport::ReadText;

class LogTest : public ::testing::Test {
 protected:
  // Without this reset, a logger left open or a level left at warn would change what later tests
  // see in their files.
  void TearDown() override {
    log::Shutdown();
    log::SetLevel(log::Level::Info);
  }
  testsupport::TempHome temp_;
  // Members are initialised in declaration order, so temp_ must come before home_. In the other
  // order, path() would be called on an unconstructed TempHome.
  const std::string home_ = temp_.path();
};

}  // namespace

TEST_F(LogTest, LineFormatModesAndLazyCreation) {
  // Init creates the log folder with mode 0700 and reports the file path but does not create the
  // file. The file appears, with mode 0600, when the first line is written.
  ASSERT_TRUE(log::Init("brivant-channel-cli.log", "1.0.10", "info"));
  std::string dir = home_ + "/.mivocli/logs";
  std::string file = dir + "/brivant-channel-cli.log";
  EXPECT_EQ(log::LogFilePath(), file);
  EXPECT_EQ(FileMode(dir), 0700u);
  EXPECT_FALSE(fs::exists(file));  // created at the first line

  log::Info()
      .Str("event", "command_start")
      .Str("request_id", "r1")
      .Str("command", "app x")
      .Bool("json", true)
      .Msg("command start");
  // Filtered out by the info level, so only two lines reach the file.
  log::Debug().Str("event", "hidden").Msg("below the level");
  // The initializer-list form escapes quotes in values but leaves < and > literal, as line2
  // expects.
  log::Error("command failed", {{"event", "command_end"}, {"err", "a \"b\" <c>"}});
  EXPECT_EQ(FileMode(file), 0600u);

  std::string text = ReadText(file);
  // Each line leads with level, version, os and arch, then the event fields in call order, and
  // ends with time and then message.
  std::regex line1(
      R"(\{"level":"info","version":"1\.0\.10","os":"linux","arch":"amd64","event":"command_start",)"
      R"re("request_id":"r1","command":"app x","json":true,"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)",)re"
      R"("message":"command start"\}\n)");
  std::regex line2(R"(\{"level":"error","version":"1\.0\.10","os":"linux","arch":"amd64","event":"command_end",)"
                   R"("err":"a \\"b\\" <c>","time":"[^"]+","message":"command failed"\}\n)");
  // The text is split at the first newline so regex_match, which anchors both ends, checks each
  // line whole.
  auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_TRUE(std::regex_match(text.substr(0, nl + 1), line1)) << text;
  EXPECT_TRUE(std::regex_match(text.substr(nl + 1), line2)) << text;
}

TEST_F(LogTest, ExistingFileNarrowedTo0600) {
  fs::create_directories(home_ + "/.mivocli/logs");
  std::string file = home_ + "/.mivocli/logs/x.log";
  std::ofstream(file) << "old\n";
  // The file is widened to 0644 beforehand, so the test shows that Init narrows the mode of an
  // existing file and not only of one it creates.
  chmod(file.c_str(), 0644);
  ASSERT_TRUE(log::Init("x.log", "v", "info"));
  EXPECT_EQ(FileMode(file), 0600u);
}

TEST_F(LogTest, LevelsFilter) {
  struct Case {
    const char* name;
    log::Level want;
  } cases[] = {{"debug", log::Level::Debug},  {"info", log::Level::Info},   {"warn", log::Level::Warn},
               {"warning", log::Level::Warn}, {"error", log::Level::Error}, {"", log::Level::Info},
               {"verbose", log::Level::Info}};
  // "warning" is an alias for warn, and an empty or unknown name falls back to Info.
  for (const auto& c : cases) EXPECT_EQ(log::ParseLevel(c.name), c.want) << c.name;

  // At warn level the Info line is dropped and the Error line is kept.
  ASSERT_TRUE(log::Init("l.log", "v", "warn"));
  log::Info().Str("event", "command_start").Msg("command start");
  log::Error().Str("event", "command_end").Msg("command failed");
  std::string text = ReadText(log::LogFilePath());
  EXPECT_EQ(text.find("command_start"), std::string::npos);
  EXPECT_NE(text.find("command_end"), std::string::npos);
}

TEST_F(LogTest, NoUsableFolderMeansNoLogging) {
  // A plain file where the folder should be makes Init fail. After that, logging calls do nothing
  // and every level reports disabled.
  std::ofstream(home_ + "/.mivocli") << "a file, not a folder";
  EXPECT_FALSE(log::Init("l.log", "v", "info"));
  log::Info().Str("event", "x").Msg("dropped");  // must not crash
  EXPECT_FALSE(log::Enabled(log::Level::Error));
  effects::Override fx;
  // With an empty home there is no default folder, so Init fails too.
  fx.home("");
  EXPECT_FALSE(log::Init("l.log", "v", "info"));
  EXPECT_EQ(log::DefaultDir(), "");
}

// Matching ignores case and blanks around a key: "token", " Authorization " and "Cookie" are
// masked, but "X-Cookie" is not. Content keys keep only their length, and null counts as 0. A
// string longer than 64 characters becomes <str len=N>, while one of exactly 64 is kept. Numbers,
// booleans and null turn into text, and lists and objects become a type tag.
TEST(ArgSummary, RedactsByNormalisedKey) {
  Object args{{"token", "abc"},
              {"Content", "hello"},
              {"guild_id", 123.0},
              {"note", std::string(65, 'n')},
              {"short", std::string(64, 's')},
              {"ids", List{Value("1")}},
              {"obj", Object{}},
              {" Authorization ", "Bearer x"},
              {"X-Cookie", "c"},
              {"Cookie", "c"},
              {"markdown-content", Value()},
              {"nil", Value()},
              {"flag", true}};
  Object s = log::ArgSummary(args);
  EXPECT_EQ(s.at("token"), Value("***"));
  EXPECT_EQ(s.at("Content"), Value("<omitted len=5>"));
  EXPECT_EQ(s.at("guild_id"), Value("123"));
  EXPECT_EQ(s.at("note"), Value("<str len=65>"));
  EXPECT_EQ(s.at("short"), Value(std::string(64, 's')));
  EXPECT_EQ(s.at("ids"), Value("<list>"));
  EXPECT_EQ(s.at("obj"), Value("<object>"));
  EXPECT_EQ(s.at(" Authorization "), Value("***"));
  EXPECT_EQ(s.at("X-Cookie"), Value("c"));
  EXPECT_EQ(s.at("Cookie"), Value("***"));
  EXPECT_EQ(s.at("markdown-content"), Value("<omitted len=0>"));
  EXPECT_EQ(s.at("nil"), Value(""));
  EXPECT_EQ(s.at("flag"), Value("true"));
  // SafeArgKeys returns an object's keys sorted and returns nothing for a value that is not an
  // object.
  EXPECT_EQ(*log::SafeArgKeys(Value(Object{{"b", 1}, {"a", 2}})), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(log::SafeArgKeys(Value("x")));
}

// With max_bytes 1000, the first two lines take 600 + 301 = 901 bytes and fit. The next 201-byte
// line would make 1102, so the writer first compresses the 901 bytes into a backup and then starts
// app.log with the new line. The eight-day-old backup is pruned at that same rotation.
TEST(RotatingWriter, RotatesCompressesAndPrunes) {
  char tmpl[] = "/tmp/bcli-rot-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/app.log";
  log::RotationPolicy p;
  p.max_bytes = 1000;
  log::RotatingWriter w(path, p);
  testsupport::FakeClock clock(1700000000);
  effects::Override fx;
  fx.clock(clock);
  // now_ms matches the fake clock's start, so BackupName(now_ms) names the backup that the first
  // rotation writes.
  const int64_t now_ms = int64_t{1700000000} * 1000;

  // An old backup beyond the age limit goes at the first rotation.
  auto old_ms = now_ms - int64_t{8} * 24 * 3600 * 1000;
  std::string stale = w.BackupName(old_ms) + ".gz";
  std::ofstream(stale) << "x";

  std::string first(600, 'a');
  first.back() = '\n';
  ASSERT_FALSE(w.Write(first));
  ASSERT_FALSE(w.Write(std::string(300, 'b') + "\n"));  // 901 bytes: still fits
  ASSERT_FALSE(w.Write(std::string(200, 'c') + "\n"));  // would pass 1000: rotate first
  EXPECT_EQ(ReadText(path), std::string(200, 'c') + "\n");
  EXPECT_FALSE(fs::exists(stale));

  std::vector<std::string> gz;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".gz") gz.push_back(e.path().string());
  ASSERT_EQ(gz.size(), 1u);
  EXPECT_EQ(gz[0], w.BackupName(now_ms) + ".gz");
  EXPECT_EQ(fs::path(gz[0]).filename().string(), "app-2023-11-14T22-13-20.000.log.gz");
  EXPECT_EQ(Gunzip(gz[0]), first + std::string(300, 'b') + "\n");
  EXPECT_EQ(FileMode(gz[0]), 0600u);

  // Three more rotations: only the three newest backups stay.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(std::chrono::milliseconds(3));
    ASSERT_FALSE(w.Write(std::string(999, 'd' + i) + "\n"));
  }
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A '-' sorts before a '.', so the backups come before app.log.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);  // app.log and three backups
  EXPECT_EQ(names.back(), "app.log");
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(Gunzip(dir + "/" + names[i]), first + std::string(300, 'b') + "\n");
  fs::remove_all(dir);
}

// Once the path has been renamed away, the next write goes to a new file at the original path. The
// moved file keeps only the first line.
TEST(RotatingWriter, FollowsAFileRotatedByAnotherProcess) {
  char tmpl[] = "/tmp/bcli-rot-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/app.log";
  log::RotatingWriter w(path);
  ASSERT_FALSE(w.Write("one\n"));
  fs::rename(path, dir + "/moved.log");
  ASSERT_FALSE(w.Write("two\n"));
  EXPECT_EQ(ReadText(path), "two\n");
  EXPECT_EQ(ReadText(dir + "/moved.log"), "one\n");
  fs::remove_all(dir);
}

// A link planted at the log file's name is not written through.
TEST(RotatingWriter, DoesNotWriteThroughALink) {
  char tmpl[] = "/tmp/bcli-rot-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/app.log";
  std::ofstream(dir + "/elsewhere") << "keep";
  fs::create_symlink(dir + "/elsewhere", path);
  log::RotatingWriter w(path);
  // The write fails with too_many_symbolic_link_levels, and the link target keeps its content.
  EXPECT_EQ(w.Write("one\n").os_code(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(ReadText(dir + "/elsewhere"), "keep");
  fs::remove_all(dir);
}
