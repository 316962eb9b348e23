#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "effects/effects.h"
#include "fakes/scoped_env.h"
#include "platform/config.h"

namespace {

// An executable shell script in the folder.
std::string Script(const fakes::TempFolder& dir, const std::string& name, const std::string& body) {
  return dir.Write(name, "#!/bin/sh\n" + body, 0755);
}

// Polls until cond holds or the time is up.
template <class F>
bool WaitFor(F cond, int ms = 3000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Whether the process waits in the kernel's sleep call (sleep(1) has
// started and sits in nanosleep): its state in /proc/PID/stat is "S", and
// /proc/PID/syscall, where the kernel lets us read it, names a sleep call
// (it says "running" while the process runs).
bool Asleep(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the program's name, which is in parentheses and may
  // hold blanks or parentheses itself.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || line.compare(name_end, 3, ") S") != 0) return false;
  std::ifstream call(proc + "/syscall");
  std::string first;
  if (!(call >> first)) return true;  // not readable here: the state decides
  const long nr = std::strtol(first.c_str(), nullptr, 10);
  return first != "running" && (nr == SYS_nanosleep || nr == SYS_clock_nanosleep);
}

TEST(RunProcess, ArgumentsReachTheProgramVerbatim) {
  platform::ProcessOptions o;
  // Never through a shell: none of this may be interpreted.
  o.argv = {"printf", "%s|", "$(echo hi)", "a b", "; rm -rf x", "*"};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->Succeeded());
  EXPECT_EQ(r->out, "$(echo hi)|a b|; rm -rf x|*|");
}

// A NUL would end the C string exec gets: it arrives as U+FFFD instead, in
// arguments and in variables alike, for programs run and started.
TEST(RunProcess, NulInArgumentsAndVariablesArrivesAsReplacementCharacter) {
  fakes::TempFolder dir;
  const std::string script = "printf '%s|%s' \"$1\" \"$V\"";
  platform::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", script, "sh", std::string("a\0b\0", 4)};
  o.env = {{"V", std::string("\0c", 2)}};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->out, "a\uFFFDb\uFFFD|\uFFFDc");

  platform::DetachedOptions d;
  d.argv = {"/bin/sh", "-c", script, "sh", std::string("x\0y", 3)};
  d.env = {{"V", std::string("z\0", 2)}};
  d.log_path = dir.Join("detached.log");
  ASSERT_TRUE(platform::StartDetached(d).ok());
  EXPECT_TRUE(WaitFor([&] { return dir.Read("detached.log") == "x\uFFFDy|z\uFFFD"; })) << dir.Read("detached.log");
}

TEST(RunProcess, StreamsExitStatusAndEnvironment) {
  fakes::TempFolder dir;
  std::string prog = Script(dir, "p.sh",
                            "cat; echo \"[$MARK]\"; echo oops >&2; "
                            "test -z \"$GONE\" && exit 3\n");
  effects::Override fx;
  fx.child_env("GONE", "present");
  platform::ProcessOptions o;
  o.argv = {prog};
  o.env = {{"MARK", "m1"}, {"GONE", std::nullopt}};
  auto r = platform::RunProcess(o);  // stdin is /dev/null: cat ends at once
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "[m1]\n");
  EXPECT_EQ(r->err, "");  // discarded by default
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->Succeeded());

  o.stdin_data = "from stdin\n";
  o.err = platform::StreamMode::Capture;
  r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "from stdin\n[m1]\n");
  EXPECT_EQ(r->err, "oops\n");
}

// A child's environment is the process's own as it is when the child
// starts, without the names the configuration or the caller change, then
// their values (the caller's winning), in that order.
TEST(RunProcess, ChildGetsTheInheritedEnvironmentWithTheChanges) {
  platform::SystemConfig();  // read at start-up, before these are set
  fakes::ScopedEnv later;
  later.Set("BCLI_SET_LATER", "late");
  later.Set("BCLI_KEPT", "k");
  later.Set("BCLI_DROPPED", "d");
  later.Set("BCLI_REPLACED", "old");
  effects::Override fx;
  fx.child_env("BCLI_DROPPED", std::nullopt).child_env("BCLI_REPLACED", "config").child_env("BCLI_ADDED", "config");
  std::vector<std::string> want;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (name != "BCLI_DROPPED" && name != "BCLI_REPLACED" && name != "BCLI_ADDED") want.push_back(kv);
  }
  want.insert(want.end(), {"BCLI_ADDED=caller", "BCLI_REPLACED=config", "BCLI_SPACE=a b\nc=d"});

  platform::ProcessOptions o;
  o.argv = {"env", "-0"};
  o.env = {{"BCLI_ADDED", "caller"}, {"BCLI_SPACE", "a b\nc=d"}, {"BCLI_NEVER", std::nullopt}};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::vector<std::string> got;
  for (size_t at = 0, end; (end = r->out.find('\0', at)) != std::string::npos; at = end + 1) {
    got.push_back(r->out.substr(at, end - at));
  }
  EXPECT_EQ(got, want);
}

TEST(RunProcess, MissingProgramIsAnError) {
  platform::ProcessOptions o;
  o.argv = {"bcli-no-such-program-xyz", "x"};
  auto r = platform::RunProcess(o);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("executable file not found"), std::string::npos);
  EXPECT_EQ(platform::LookPath("bcli-no-such-program-xyz"), "");
  EXPECT_NE(platform::LookPath("sh"), "");
}

TEST(RunProcess, DeadlineKillsTheWholeGroup) {
  fakes::TempFolder dir;
  // The grandchild keeps the output pipe open; only a group kill ends it.
  std::string prog = Script(dir, "hang.sh", "sleep 30 &\necho $! > \"$1\"\necho started\nwait\n");
  platform::ProcessOptions o;
  o.argv = {prog, dir.Join("grandchild.pid")};
  // Room for the script to start on a busy machine, far below its sleep.
  o.timeout = std::chrono::milliseconds(1500);
  auto t0 = std::chrono::steady_clock::now();
  auto r = platform::RunProcess(o);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->Succeeded());
  EXPECT_EQ(r->out, "started\n");
  EXPECT_LT(took, std::chrono::seconds(10));
  int grandchild = std::atoi(dir.Read("grandchild.pid").c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(WaitFor([&] { return !platform::ProcessAlive(grandchild); }));
}

TEST(StartDetached, RunsInItsOwnSessionWithOutputAppended) {
  fakes::TempFolder dir;
  std::string log = dir.Join("worker.log");
  dir.Write("worker.log", "earlier\n");
  std::string prog =
      Script(dir, "w.sh",
             "echo \"run $WORKER ppid=$(ps -o ppid= -p $$ | tr -d ' ') sid=$(ps -o sid= -p $$ | tr -d ' ')\"\n"
             "read x || echo stdin-empty\nexec sleep 30\n");
  platform::DetachedOptions o;
  o.argv = {prog};
  o.env = {{"WORKER", "1"}};
  o.log_path = log;
  auto pid = platform::StartDetached(o);
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  ASSERT_GT(*pid, 0);
  EXPECT_TRUE(platform::ProcessAlive(*pid));
  ASSERT_TRUE(WaitFor([&] { return dir.Read("worker.log").find("stdin-empty") != std::string::npos; }));
  std::string text = dir.Read("worker.log");
  EXPECT_EQ(text.rfind("earlier\nrun 1 ", 0), 0u) << text;
  // Not our child, and a session of its own.
  EXPECT_EQ(text.find("ppid=" + std::to_string(getpid()) + " "), std::string::npos) << text;
  EXPECT_EQ(text.find("sid=" + std::to_string(getsid(0)) + "\n"), std::string::npos) << text;

  EXPECT_FALSE(platform::SignalProcess(*pid, false));
  EXPECT_TRUE(WaitFor([&] { return !platform::ProcessAlive(*pid); }));
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  fakes::TempFolder dir;
  std::string not_exec = dir.Join("plain.txt");
  dir.Write("plain.txt", "x");
  for (const std::string& p : {not_exec, std::string("bcli-no-such-program-xyz")}) {
    platform::DetachedOptions o;
    o.argv = {p};
    auto pid = platform::StartDetached(o);
    EXPECT_FALSE(pid.ok()) << p;
  }
  // An exec failure after the fork comes back too.
  platform::DetachedOptions o;
  o.argv = {"sh"};
  o.dir = dir.Join("missing-dir");
  EXPECT_FALSE(platform::StartDetached(o).ok());
  // The output file is never opened through a link planted at its name.
  dir.Write("elsewhere", "keep");
  ASSERT_EQ(::symlink(dir.Join("elsewhere").c_str(), dir.Join("daemon.log").c_str()), 0);
  o.dir.clear();
  o.log_path = dir.Join("daemon.log");
  auto linked = platform::StartDetached(o);
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.error().message().find("levels of symbolic links"), std::string::npos) << linked.error().message();
  EXPECT_EQ(dir.Read("elsewhere"), "keep");
}

TEST(StartDetached, KeepsNoOtherDescriptorAndIsRecognisedByMarkOrWords) {
  fakes::TempFolder dir;
  // A descriptor of ours without close-on-exec must not reach the program.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string prog = Script(dir, "w.sh", "exec sleep 30\n");
  platform::DetachedOptions o;
  o.argv = {prog, "notify-daemon", "--__worker__"};
  o.env = {{"BCLI_TEST_MARK", "1"}};
  auto pid = platform::StartDetached(o);
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  // Its descriptors are looked at once sleep is asleep: while it starts it
  // has files of its own open (its libraries, the locale).
  bool asleep = WaitFor([&] { return platform::ProcessMatches(*pid, "", {"30"}) && Asleep(*pid); }, 10000);
  if (!asleep) (void)platform::SignalProcess(*pid, true);
  ASSERT_TRUE(asleep) << "sleep did not start";
  std::vector<std::string> open_fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/fd"))
    open_fds.push_back(e.path().filename().string());
  std::sort(open_fds.begin(), open_fds.end());
  EXPECT_EQ(open_fds, (std::vector<std::string>{"0", "1", "2"}));

  struct Case {
    std::string env;
    std::vector<std::string> words;
    bool want;
  } cases[] = {
      {"BCLI_TEST_MARK=1", {}, true},
      {"BCLI_TEST_MARK=2", {}, false},
      {"", {"30"}, true},
      {"", {"30", "--__worker__"}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ProcessMatches(*pid, c.env, c.words), c.want) << c.env;
  EXPECT_FALSE(platform::ProcessMatches(0, "BCLI_TEST_MARK=1", {}));

  EXPECT_FALSE(platform::SignalProcess(*pid, true));
  EXPECT_TRUE(WaitFor([&] { return !platform::ProcessAlive(*pid); }));
}

TEST(RunProcess, StandardOutputCanJoinOurStandardError) {
  platform::ProcessOptions o;
  o.argv = {"sh", "-c", "echo to-out; echo to-err >&2"};
  o.out = platform::StreamMode::ParentStderr;
  o.err = platform::StreamMode::Inherit;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto r = platform::RunProcess(o);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "to-out\nto-err\n");
}

}  // namespace
