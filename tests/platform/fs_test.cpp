#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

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

// Restores the creation mask on scope exit.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(Fs, ModesHoldWhateverTheUmask) {
  TmpDir t;
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    Umask u(mask);
    std::string name = t.path + "/m" + std::to_string(mask);
    ASSERT_FALSE(platform::WriteFileAtomic(name + ".json", "{}", 0600));
    EXPECT_EQ(testsupport::FileMode(name + ".json"), 0600u) << mask;
    ASSERT_FALSE(platform::WriteFile(name + ".marker", "x", 0600));
    EXPECT_EQ(testsupport::FileMode(name + ".marker"), 0600u) << mask;
    ASSERT_FALSE(platform::AppendFile(name + ".log", "x", 0600));
    EXPECT_EQ(testsupport::FileMode(name + ".log"), 0600u) << mask;
    ASSERT_FALSE(platform::MkdirAll(name + ".d", 0700));
    EXPECT_EQ(testsupport::FileMode(name + ".d"), 0700u) << mask;
  }
  // A failed write leaves no temporary file and the target unchanged.
  EXPECT_TRUE(platform::WriteFileAtomic(t.path + "/no/such/dir/f", "x"));
  std::vector<std::string> names;
  ASSERT_FALSE(platform::ListDir(t.path, names));
  for (const auto& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST(Fs, RacingAtomicWritersNeverTearTheFile) {
  // Several writers replace one file with large contents while a reader
  // checks that every read is one writer's content, whole.
  TmpDir t;
  std::string f = t.path + "/baseline.json";
  const size_t kSize = 256 * 1024;
  ASSERT_FALSE(platform::WriteFileAtomic(f, std::string(kSize, 'a')));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (char c : {'b', 'c', 'd'}) {
    writers.emplace_back([&, c] {
      std::string body(kSize, c);
      for (int i = 0; i < 30; ++i)
        if (platform::WriteFileAtomic(f, body)) ++failures;
    });
  }
  std::thread reader([&] {
    std::string got;
    while (!stop) {
      if (platform::ReadFile(f, got) || got.size() != kSize ||
          got.find_first_not_of(got[0]) != std::string::npos)
        ++failures;
    }
  });
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  std::vector<std::string> names;
  ASSERT_FALSE(platform::ListDir(t.path, names));
  EXPECT_EQ(names, std::vector<std::string>{"baseline.json"});
}

TEST(Fs, FileLockExcludesOtherHolders) {
  TmpDir t;
  std::string lf = t.path + "/x.lock";
  platform::FileLock a;
  ASSERT_FALSE(platform::LockFile(lf, a));
  EXPECT_TRUE(a.held());
  EXPECT_EQ(testsupport::FileMode(lf), 0600u);

  platform::FileLock b;
  EXPECT_EQ(platform::TryLockFile(lf, b), std::errc::operation_would_block);
  EXPECT_FALSE(b.held());

  // A blocking taker waits until the holder lets go.
  std::atomic<bool> released{false}, taken_early{false};
  std::thread waiter([&] {
    platform::FileLock c;
    platform::LockFile(lf, c);
    if (!released) taken_early = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  released = true;
  platform::FileLock moved = std::move(a);
  EXPECT_FALSE(a.held());
  moved.Unlock();
  waiter.join();
  EXPECT_FALSE(taken_early);

  {
    platform::FileLock d;
    ASSERT_FALSE(platform::TryLockFile(lf, d));
  }  // released on destruction
  ASSERT_FALSE(platform::TryLockFile(lf, b));
  EXPECT_TRUE(platform::LockFile(t.path + "/missing/x.lock", b) ==
              std::errc::no_such_file_or_directory);
  EXPECT_FALSE(b.held());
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
