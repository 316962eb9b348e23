#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/os_error.h"
#include "effects/effects.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "platform/stdin.h"
#include "support/fake_processes.h"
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
  auto got = platform::ReadFile(f);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "two");
  EXPECT_EQ(testsupport::FileMode(f), 0600u);
  auto names = platform::ListDir(dir);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"state.json"});  // no temporary left over
  auto info = platform::Stat(f);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->is_regular);
  EXPECT_EQ(info->size, 3);

  // Each failure names its operation and path, and keeps the code.
  const std::string missing = dir + "/missing";
  const struct {
    core::Error err;
    std::string text;
    std::errc code;
  } failures[] = {
      {platform::ReadFile(missing).error(), "open " + missing + ": no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::ListDir(missing).error(), "open " + missing + ": no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::Stat(missing).error(), "stat " + missing + ": no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::RemoveFile(missing), "remove " + missing + ": no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::Rename(missing, f), "rename " + missing + " " + f + ": no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::WriteFile(missing + "/x", ""), "open " + missing + "/x: no such file or directory",
       std::errc::no_such_file_or_directory},
      {platform::WriteFileAtomic(missing + "/x", ""), "write " + missing + "/x: no such file or directory",
       std::errc::no_such_file_or_directory},
      // A file in the way of a folder.
      {platform::MkdirAll(f + "/sub", 0700), "mkdir " + f + "/sub: not a directory", std::errc::not_a_directory},
      {platform::WriteAll(-1, "x", "/dev/null"), "write /dev/null: bad file descriptor",
       std::errc::bad_file_descriptor},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(c.err.message(), c.text);
    EXPECT_EQ(c.err.os_code(), c.code) << c.text;
  }
  EXPECT_TRUE(core::IsNotExist(failures[0].err));
  EXPECT_FALSE(core::IsNotExist(failures[7].err));
}

// Data-folder reads never wait on a special file and are bounded when
// asked; the user's own content files may still be any kind.
TEST(Fs, ReadRefusesSpecialFilesWithoutWaiting) {
  TmpDir t;
  const std::string fifo = t.path + "/baseline.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = t.path + "/big";
  ASSERT_FALSE(platform::WriteFile(big, std::string(100, 'x')));
  const std::string link = t.path + "/link";
  ASSERT_EQ(::symlink(big.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    platform::ReadOptions opts;
    std::string text;  // "" for success
  } cases[] = {
      {fifo, {}, "open " + fifo + ": not a regular file"},
      {"/dev/zero", {.max_size = 1000}, "open /dev/zero: not a regular file"},
      {t.path, {}, "open " + t.path + ": not a regular file"},
      {big, {.max_size = 99}, "open " + big + ": file too large"},
      {big, {.max_size = 100}, ""},
      {link, {}, ""},
      {link, {.links = platform::Links::kRefuse}, "open " + link + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto got = platform::ReadFile(c.path, c.opts);
    EXPECT_EQ(got.ok() ? "" : got.error().message(), c.text) << c.path;
  }
  EXPECT_EQ(platform::ReadFile(fifo).error().os_code(), platform::NotRegularFile());
  // A user's content file is read whatever it is; a bound still holds.
  auto zero = platform::ReadFile("/dev/zero", {.regular_only = false, .max_size = 1 << 20});
  EXPECT_EQ(zero.error().os_code(), std::errc::file_too_large);
}

// In-place writes of the data folder do not follow a planted link; a path
// the user names does.
TEST(Fs, InPlaceWritesRefuseLinksUnlessAsked) {
  TmpDir t;
  const std::string target = t.path + "/elsewhere";
  ASSERT_FALSE(platform::WriteFile(target, "keep"));
  const std::string link = t.path + "/heartbeat";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(platform::WriteFile(link, "x").os_code(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(platform::AppendFile(link, "x").os_code(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(testsupport::ReadText(target), "keep");
  EXPECT_FALSE(platform::WriteFile(link, "new", 0600, platform::Links::kFollow));
  EXPECT_EQ(testsupport::ReadText(target), "new");
}

// A writer killed between creating its temporary file and the rename leaves
// it behind; the next save of that file removes it once its process is gone.
TEST(Fs, LeftoverTemporariesOfDeadWritersAreRemoved) {
  TmpDir t;
  testsupport::FakeProcesses procs;
  procs.alive = {4242};
  effects::Override fx;
  fx.processes(procs);
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      "state.json.tmp-4242-00aa",        // its writer is still running
      "state.json.tmp-" + self + "-0b",  // this process's own
      "state.json.tmp-77-zz",            // not a temporary name of ours
      "state.json.tmp-x-77-ab",
      "other.json.tmp-77-ab",  // another file's: left to its own save
      "notes.txt",
  };
  for (const auto& n : kept) ASSERT_FALSE(platform::WriteFile(t.path + "/" + n, ""));
  ASSERT_FALSE(platform::WriteFile(t.path + "/state.json.tmp-77-0123456789ab", "half"));
  ASSERT_FALSE(platform::WriteFileAtomic(t.path + "/state.json", "{}"));
  auto names = platform::ListDir(t.path);
  ASSERT_TRUE(names.ok());
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert("state.json");
  EXPECT_EQ(std::set<std::string>(names->begin(), names->end()), want);
  // Without a name every file's leftovers are looked at.
  EXPECT_EQ(platform::RemoveAtomicLeftovers(t.path), 1);
  EXPECT_FALSE(platform::FileExists(t.path + "/other.json.tmp-77-ab"));
  EXPECT_TRUE(platform::FileExists(t.path + "/state.json.tmp-4242-00aa"));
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
  auto names = platform::ListDir(t.path);
  ASSERT_TRUE(names.ok());
  for (const auto& n : *names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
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
    while (!stop) {
      auto got = platform::ReadFile(f);
      if (!got || got->size() != kSize || got->find_first_not_of((*got)[0]) != std::string::npos) ++failures;
    }
  });
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  auto names = platform::ListDir(t.path);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"baseline.json"});
}

// True once a taker is blocked on the lock of the file: the kernel lists
// each waiter in /proc/locks with "->" before the file's device:inode.
bool SomeoneWaitsFor(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (w.size() > 6 && w[1] == "->" && w[6].ends_with(inode)) return true;
    }
    std::this_thread::yield();
  }
  return false;
}

TEST(Fs, FileLockExcludesOtherHolders) {
  TmpDir t;
  std::string lf = t.path + "/x.lock";
  auto locked = platform::LockFile(lf);
  ASSERT_TRUE(locked.ok());
  platform::FileLock a = std::move(*locked);
  EXPECT_TRUE(a.held());
  EXPECT_EQ(testsupport::FileMode(lf), 0600u);

  auto busy = platform::TryLockFile(lf);
  EXPECT_EQ(busy.error().os_code(), std::errc::operation_would_block);
  EXPECT_EQ(busy.error().message(),
            "lock " + lf + ": " + core::OSErrorText(std::make_error_code(std::errc::operation_would_block)));

  // A blocking taker waits until the holder lets go.
  std::atomic<bool> released{false}, taken_early{false};
  std::thread waiter([&] {
    auto c = platform::LockFile(lf);
    if (!released) taken_early = true;
  });
  ASSERT_TRUE(SomeoneWaitsFor(lf));
  released = true;
  platform::FileLock moved = std::move(a);
  EXPECT_FALSE(a.held());
  moved.Unlock();
  waiter.join();
  EXPECT_FALSE(taken_early);

  {
    auto d = platform::TryLockFile(lf);
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(d->held());
  }  // released on destruction
  ASSERT_TRUE(platform::TryLockFile(lf).ok());
  EXPECT_TRUE(core::IsNotExist(platform::LockFile(t.path + "/missing/x.lock").error()));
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
  auto got = platform::ReadAll(fd, f);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "{}");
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
