#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/fs.h"
#include "platform/random.h"
#include "platform/stdin.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

struct TmpDir {
  TmpDir() {
    char t[] = "/tmp/bcli-fs-XXXXXX";
    path = mkdtemp(t);
  }
  ~TmpDir() { fs::remove_all(path); }
  std::string path;
};

}  // namespace

TEST(Fs, MkdirAllAndAtomicWrite) {
  TmpDir t;
  std::string dir = t.path + "/a/b/c";
  ASSERT_FALSE(platform::MkdirAll(dir, 0700));
  EXPECT_EQ(testsupport::FileMode(dir), 0700u);
  EXPECT_EQ(testsupport::FileMode(t.path + "/a"), 0700u);
  EXPECT_FALSE(platform::MkdirAll(dir, 0700));  // existing: fine

  std::string f = dir + "/state.json";
  ASSERT_FALSE(platform::WriteFileAtomic(f, "one", 0600, ".tmp"));
  ASSERT_FALSE(platform::WriteFileAtomic(f, "two", 0600));
  std::string got;
  ASSERT_FALSE(platform::ReadFile(f, got));
  EXPECT_EQ(got, "two");
  EXPECT_EQ(testsupport::FileMode(f), 0600u);
  std::vector<std::string> names;
  ASSERT_FALSE(platform::ListDir(dir, names));
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});  // no temporary left over

  auto ec = platform::ReadFile(dir + "/missing", got);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::ErrorText("open", "/x", ec), "open /x: no such file or directory");
  // A file in the way of a folder.
  EXPECT_TRUE(platform::MkdirAll(f + "/sub", 0700));
}

TEST(Fs, Paths) {
  EXPECT_EQ(platform::JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(platform::JoinPath("", "b"), "b");
  EXPECT_EQ(platform::DirName("/a/b.log"), "/a");
  EXPECT_EQ(platform::DirName("b.log"), ".");
  EXPECT_EQ(platform::BaseName("/a/b.log"), "b.log");
}

TEST(Random, UUIDsAreVersion4AndDistinct) {
  std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = platform::NewUUID();
    EXPECT_TRUE(std::regex_match(u, v4)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(platform::RandomHex(4).size(), 8u);
}

TEST(Stdin, ProbeNeverWaits) {
  TmpDir t;
  // Regular file: read, even when empty.
  std::string f = t.path + "/in.json";
  ASSERT_FALSE(platform::WriteFile(f, "{}"));
  int fd = open(f.c_str(), O_RDONLY);
  EXPECT_TRUE(platform::ShouldReadInput(fd));
  std::string got;
  EXPECT_FALSE(platform::ReadAll(fd, got));
  EXPECT_EQ(got, "{}");
  close(fd);

  // The null device: not read.
  fd = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(platform::ShouldReadInput(fd));
  close(fd);

  // Pipe and socket: read only with bytes waiting.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(platform::ShouldReadInput(p[0]));
  ASSERT_EQ(write(p[1], "{}", 2), 2);
  EXPECT_TRUE(platform::ShouldReadInput(p[0]));
  close(p[0]);
  close(p[1]);

  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  EXPECT_FALSE(platform::ShouldReadInput(s[0]));
  ASSERT_EQ(write(s[1], "{}", 2), 2);
  EXPECT_TRUE(platform::ShouldReadInput(s[0]));
  close(s[0]);
  close(s[1]);
}
