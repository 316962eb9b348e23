/*
 * Tests the helpers behind the logs command (listing, tailing, zip packing, clearing and pack
 * naming) against a scratch folder, then drives the logs subcommands through a small command tree
 * in human mode. The file fixture creates a fresh temporary root holding a logs folder for each
 * test and removes all of it afterwards. ReadZip reopens each produced archive with minizip, so
 * members are checked by name, content, stored date and compression method. The command fixture
 * routes home, output and error through an effects override and shuts the log down before and
 * after each test, so no log file stays open from another home.
 */
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>  // Z_DEFLATED

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cmd/logs.h"
#include "core/cli.h"
#include "core/io.h"
#include "core/log.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "runtime/run.h"
#include "ui/style.h"

namespace fs = std::filesystem;

namespace {

class LogsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/logs_test_XXXXXX";
    root_ = mkdtemp(tmpl);
    // Archives the tests write go under root_ but outside dir_, so they never appear in the
    // listings being checked.
    dir_ = root_ + "/logs";
    fs::create_directories(dir_);
  }
  // Removing root_ clears the logs folder and any archive written next to it.
  void TearDown() override { fs::remove_all(root_); }
  // Binary mode keeps bytes such as carriage returns exactly as given, and the temporary stream is
  // flushed and closed at the end of the statement, before the path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string root_, dir_;
};

// One archive member as minizip reports it: dos_date is the packed date-and-time field and method
// is the compression code, which is compared against Z_DEFLATED.
struct ZipEntry {
  std::string name;
  std::string data;
  unsigned long dos_date;
  unsigned long method;
};

// Walks the members in stored order and reads each one fully into a buffer sized by its
// uncompressed size. An archive that cannot be opened gives an empty list, and a negative read
// result leaves that member's data empty.
std::vector<ZipEntry> ReadZip(const std::string& path) {
  std::vector<ZipEntry> out;
  unzFile z = unzOpen64(path.c_str());
  if (!z) return out;
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    unz_file_info info;
    char name[256];
    unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string data(info.uncompressed_size, '\0');
    unzOpenCurrentFile(z);
    int n = unzReadCurrentFile(z, data.data(), static_cast<unsigned>(data.size()));
    unzCloseCurrentFile(z);
    data.resize(n < 0 ? 0 : n);
    out.push_back({name, data, info.dosDate, info.compression_method});
  }
  unzClose(z);
  return out;
}

// Stands in for a compressed backup: binary bytes must come out unchanged.
std::string BinaryBytes() {
  std::string b;
  // Steps through byte values by 37, so the payload holds non-text bytes including zero. For
  // example, i=7 gives 259 & 0xff = 3. With the 4-byte prefix the result is 516 bytes.
  for (int i = 0; i < 512; ++i) b.push_back(static_cast<char>((i * 37) & 0xff));
  return std::string("\x1f\x8b\x08\x00", 4) + b;
}

TEST_F(LogsFilesTest, ListsFilesSortedAndSkipsFolders) {
  Write("b.log", "x");
  Write("a.log.gz", "y");
  Write("B.log", "z");
  fs::create_directories(dir_ + "/sub");
  auto files = cmd::ListLogFiles(dir_);
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, (std::vector<std::string>{dir_ + "/B.log", dir_ + "/a.log.gz", dir_ + "/b.log"}));

  // Missing folder or no home folder: nothing, no error.
  EXPECT_TRUE(cmd::ListLogFiles(root_ + "/none")->empty());
  EXPECT_TRUE(cmd::ListLogFiles("")->empty());
  // A file where the folder should be is an error.
  auto bad = cmd::ListLogFiles(dir_ + "/b.log");
  EXPECT_FALSE(bad.ok());
}

TEST_F(LogsFilesTest, TailLines) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + "\n";
  // The two extra newlines leave blank lines at the end, and n=1 still yields line10, so trailing
  // blank lines are not counted as lines.
  auto p = Write("ten.log", ten + "\n\n");
  struct Case {
    int64_t n;
    std::vector<std::string> want;
  };
  std::vector<std::string> all;
  for (int i = 1; i <= 10; ++i) all.push_back("line" + std::to_string(i));
  // Zero and negative counts return every line, and a count equal to or above the ten lines (10,
  // 50) does too.
  for (const Case& c : {Case{3, {"line8", "line9", "line10"}}, Case{0, all}, Case{-4, all}, Case{10, all},
                        Case{50, all}, Case{1, {"line10"}}}) {
    auto lines = cmd::TailLines(p, c.n);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(*lines, c.want) << "n=" << c.n;
  }
  // An empty file gives one empty line; carriage returns stay.
  EXPECT_EQ(*cmd::TailLines(Write("empty.log", ""), 50), std::vector<std::string>{""});
  EXPECT_EQ(*cmd::TailLines(Write("crlf.log", "a\r\nb\r\n"), 50), (std::vector<std::string>{"a\r", "b\r"}));
  // Missing file or empty path: no lines, no error; a folder is an error.
  EXPECT_TRUE(cmd::TailLines(dir_ + "/missing.log", 5)->empty());
  EXPECT_TRUE(cmd::TailLines("", 5)->empty());
  EXPECT_FALSE(cmd::TailLines(dir_, 5).ok());
}

// Every regular file in the folder is packed whatever its extension. The output path already holds
// text that PackLogs has to replace, not append to.
TEST_F(LogsFilesTest, PackWritesBaseNamesDeflateZeroTimesInOrder) {
  std::string current = "{\"level\":\"info\"}\n";
  std::string rotated = BinaryBytes();
  Write("brivant-channel-cli.log", current);
  Write("brivant-channel-cli-2024-01-02T03-04-05.678.log.gz", rotated);
  Write("other.txt", "");
  std::string out = root_ + "/out.zip";
  std::ofstream(out) << "stale content that must be replaced";

  auto n = cmd::PackLogs(dir_, out);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(*n, 3);
  auto entries = ReadZip(out);
  ASSERT_EQ(entries.size(), 3u);
  // Members follow the sorted listing: '-' (0x2d) sorts before '.' (0x2e), so the rotated name
  // comes before the current one even though they share a prefix.
  EXPECT_EQ(entries[0].name, "brivant-channel-cli-2024-01-02T03-04-05.678.log.gz");
  EXPECT_EQ(entries[0].data, rotated);
  EXPECT_EQ(entries[1].name, "brivant-channel-cli.log");
  EXPECT_EQ(entries[1].data, current);
  EXPECT_EQ(entries[2].name, "other.txt");
  EXPECT_EQ(entries[2].data, "");
  // Every member has a zero date and is deflated, including the already compressed backup.
  for (const auto& e : entries) {
    EXPECT_EQ(e.dos_date, 0u) << e.name;
    EXPECT_EQ(e.method, static_cast<unsigned long>(Z_DEFLATED)) << e.name;
  }
  // The local header's time and date fields (bytes 10..13) are zero too.
  std::ifstream in(out, std::ios::binary);
  std::string head(14, '\0');
  in.read(head.data(), 14);
  EXPECT_EQ(head.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(head.substr(10, 4), std::string(4, '\0'));
}

// A missing logs folder still gives an output file and a count of zero, with no error.
TEST_F(LogsFilesTest, PackWithoutFolderWritesEmptyArchive) {
  std::string out = root_ + "/empty.zip";
  auto n = cmd::PackLogs(root_ + "/nothing-here", out);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0);
  ASSERT_TRUE(fs::exists(out));
  // A valid archive with no entries: just the end-of-central-directory record.
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 22 bytes in all: the 4-byte signature followed by 18 zero bytes for the entry counts,
  // directory size, offset and comment length.
  EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// Runs twice, once with no earlier file and once over a world-readable one. The mode ends at 0600
// both times, so the wider permissions of an existing file are not kept.
TEST_F(LogsFilesTest, PackArchiveIsForTheUserAlone) {
  Write("a.log", "request body\n");
  for (bool existed : {false, true}) {
    std::string out = root_ + "/private.zip";
    if (existed) {
      std::ofstream(out) << "old";
      fs::permissions(out, fs::perms(0644));
    } else {
      fs::remove(out);
    }
    ASSERT_TRUE(cmd::PackLogs(dir_, out).ok());
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0600)) << existed;
    // A single member shows the old text was replaced, not kept ahead of the new archive.
    EXPECT_EQ(ReadZip(out).size(), 1u);
  }
}

// The dangling symlink is listed like a file but fails on open. The error names it, and the
// archive written up to that point stays readable.
TEST_F(LogsFilesTest, PackFailureLeavesPartialArchive) {
  Write("a.log", "first\n");
  // Sorted last; cannot be opened, so adding it fails after a.log went in.
  fs::create_symlink(dir_ + "/gone", dir_ + "/z.log");
  std::string out = root_ + "/partial.zip";
  auto n = cmd::PackLogs(dir_, out);
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().message().find("z.log"), std::string::npos) << n.error().message();
  ASSERT_TRUE(fs::exists(out));
  auto entries = ReadZip(out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.log");

  // An output that cannot be created is an error too.
  EXPECT_FALSE(cmd::PackLogs(dir_, root_ + "/no/such/dir/x.zip").ok());
}

// Only files are removed and counted, and the kept sub folder survives. A second call on the
// emptied folder and a call on a missing folder both report zero.
TEST_F(LogsFilesTest, ClearRemovesFilesAndCountsThem) {
  Write("a.log", "1");
  Write("b.log.gz", "2");
  fs::create_directories(dir_ + "/keep");
  auto first = cmd::ClearLogs(dir_);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 2);
  EXPECT_TRUE(fs::exists(dir_ + "/keep"));
  EXPECT_EQ(*cmd::ClearLogs(dir_), 0);
  EXPECT_EQ(*cmd::ClearLogs(root_ + "/none"), 0);
}

// DefaultPackName formats the given epoch seconds in local time, so TZ is set and tzset called
// before each call. The second zone gives 14 instead of 06, eight hours ahead of UTC. TZ is unset
// at the end so later tests see the default zone.
TEST(LogsPackName, VersionAndLocalTimestamp) {
  core::SetBinaryName("brivant-channel-cli");
  core::SetCLIVersion("1.0.10");
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-03-05 06:07:08 UTC
  EXPECT_EQ(cmd::DefaultPackName(1709618828), "brivant-channel-cli-logs-1.0.10-20240305-060708.zip");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(cmd::DefaultPackName(1709618828), "brivant-channel-cli-logs-1.0.10-20240305-140708.zip");
  unsetenv("TZ");
  tzset();
}

// The four subcommands as a person at a terminal sees them.
class LogsCommandHumanTest : public ::testing::Test {
 protected:
  // The logs folder is created where the command looks for it under the overridden home.
  void SetUp() override {
    char tmpl[] = "/tmp/logs_home_XXXXXX";
    home_ = mkdtemp(tmpl);
    dir_ = home_ + "/.mivocli/logs";
    fs::create_directories(dir_);
    core::SetBinaryName("brivant-channel-cli");
    // A command run earlier in this process may have left its log file open
    // under another home folder.
    core::log::Shutdown();
    // Color profile None keeps styling escapes out of the captured text, so output compares as
    // plain strings.
    fx_.color(ui::ColorProfile::None).out(out_).err(err_).home(home_);
  }
  void TearDown() override {
    core::log::Shutdown();
    fs::remove_all(home_);
  }
  // One process runs one command: a fresh tree per run.
  core::Error Execute(const std::vector<std::string>& argv) {
    core::cli::Command root("brivant-channel-cli", "");
    root.PersistentFlags().Bool("json", "j", false, "");
    // The pre-run stores the context on the tree as the real root does, which fixes human output
    // whether or not a terminal is attached.
    root.persistent_pre_run = [](core::cli::Command& c, const std::vector<std::string>&) {
      ui::RunContext ctx;
      ctx.mode = ui::OutputMode::Human;
      runtime::SetRunContext(c, ctx);
      return core::Error();
    };
    root.AddCommand(cmd::NewLogsCommand());
    out_.str("");
    err_.str("");
    return root.Execute(argv);
  }
  // Returns standard error because human mode sends all its text there. Any error or any text on
  // standard output fails the calling test.
  std::string Run(const std::vector<std::string>& argv) {
    core::Error e = Execute(argv);
    EXPECT_FALSE(e) << e.message();
    EXPECT_EQ(out_.str(), "") << "human mode writes nothing on standard output";
    return err_.str();
  }
  std::string home_, dir_;
  std::ostringstream out_, err_;
  effects::Override fx_;
};

// The count of 2 for pack and clear includes the rotated backup. After clearing, show prints
// nothing and still succeeds.
TEST_F(LogsCommandHumanTest, PathShowPackClear) {
  std::ofstream(dir_ + "/brivant-channel-cli.log") << "a\nb\nc\n";
  std::ofstream(dir_ + "/brivant-channel-cli-2024-01-01T00-00-00.000.log.gz") << BinaryBytes();

  EXPECT_EQ(Run({"logs", "path"}), dir_ + "\n");
  // Only the current log is shown, and -n 2 keeps its last two lines.
  EXPECT_EQ(Run({"logs", "show", "-n", "2"}), "b\nc\n");
  EXPECT_EQ(Run({"logs", "show"}), "a\nb\nc\n");

  std::string zip = home_ + "/packed.zip";
  EXPECT_EQ(Run({"logs", "pack", "--output", zip}), "✓ 已打包 2 个日志文件到 " + zip + "\n");
  EXPECT_EQ(ReadZip(zip).size(), 2u);

  EXPECT_EQ(Run({"logs", "clear"}), "✓ 已清理 2 个日志文件\n");
  EXPECT_EQ(Run({"logs", "clear"}), "✓ 已清理 0 个日志文件\n");
  EXPECT_EQ(Run({"logs", "show"}), "");
}

TEST_F(LogsCommandHumanTest, ShowDropsStoredControlCharacters) {
  // A stored nickname with an 8-bit CSI, a right-to-left override and DEL.
  std::ofstream(dir_ + "/brivant-channel-cli.log") << "{\"poster\":\"a\u009b2Jb\u202Ec\x7f\td\"}\n";
  // The C1 control, the direction override and DEL are stripped, while the tab survives.
  EXPECT_EQ(Run({"logs", "show"}), "{\"poster\":\"a2Jbc\td\"}\n");
}

// A pack failure comes back as a plain error with no CLI record and prints nothing, which leaves
// reporting to the caller. The message carries the output path.
TEST_F(LogsCommandHumanTest, PackFailureIsReturnedUnreported) {
  core::Error e = Execute({"logs", "pack", "-o", home_ + "/missing/x.zip"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.cli(), nullptr);
  EXPECT_NE(e.message().find(home_ + "/missing/x.zip"), std::string::npos) << e.message();
  EXPECT_EQ(out_.str() + err_.str(), "");
}

}  // namespace
