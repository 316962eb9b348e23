/*
 * Runs other programs and inspects processes through POSIX spawn, fork and /proc. RunProcess
 * starts a child in its own process group with each standard stream discarded, inherited or piped,
 * then polls the pipes, feeding stdin and collecting output until all close or the deadline kills
 * the group. StartDetached double-forks so the program runs in a new session, reporting its id or
 * the fork or exec failure back over a pipe. Both resolve the program with LookPath against the
 * configured PATH and build the child's environment with ChildEnvironment. Processes() hands out
 * the real ProcessControl unless slots::ExchangeProcesses has installed another.
 */
#include "platform/process.h"

#include "base/utf8.h"
#include "platform/config.h"
#include "platform/effect_slots.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace platform {
namespace {

std::string ErrnoText(int e) { return std::strerror(e); }

// The C strings of exec, each text first made whole (ChildText).
std::vector<char*> CArgs(std::vector<std::string>& v) {
  // The pointers aim into the strings of `v`, which may be rewritten here, so `v` must outlive the
  // exec call; the final null ends the array as exec requires.
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) {
    // An embedded NUL would end the C string early, so the whole text is first rewritten by
    // ChildText.
    if (s.find('\0') != std::string::npos) s = ChildText(s);
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // True only for a regular file this process may execute; directories and missing paths give
  // false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct Pipe {
  int fd[2] = {-1, -1};
  // Both ends are close-on-exec, so a child keeps only the copies dup2 places on its standard
  // streams.
  bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void CloseRead() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
};

// write() that never raises SIGPIPE when the reader has gone.
ssize_t WriteNoSigpipe(int fd, const void* data, size_t len) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // SIGPIPE is blocked in the calling thread only; on EPIPE the now pending signal is taken with a
  // zero wait, so it is not delivered when the old mask returns.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = ::write(fd, data, len);
  // Kept because sigtimedwait and the mask calls may change errno, while callers test it after a
  // failed write.
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

int64_t NowMs() {
  struct timespec ts;
  // The monotonic clock, so deadlines do not move when the wall clock is set.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sets up one standard stream of the child.
bool AddStream(posix_spawn_file_actions_t* fa, int target, StreamMode mode, Pipe& p) {
  // Discard sends the stream to /dev/null, Capture puts the pipe's write end on it, Inherit leaves
  // the parent's, and ParentStderr copies fd 2 onto it (nothing to do when the target is fd 2
  // itself).
  switch (mode) {
    case StreamMode::Discard:
      return posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0) == 0;
    case StreamMode::Capture:
      if (!p.Open()) return false;
      return posix_spawn_file_actions_adddup2(fa, p.fd[1], target) == 0;
    case StreamMode::Inherit:
      return true;
    case StreamMode::ParentStderr:
      return target == 2 || posix_spawn_file_actions_adddup2(fa, 2, target) == 0;
  }
  // Reached only for a value outside the enumeration; the stream stays inherited.
  return true;
}

}  // namespace

// The environment handed on to children, built as one starts: the inherited
// one (the process's own, when the configuration inherits it) without the
// names changed, then the configuration's changes and the caller's, which win.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& caller) {
  const std::shared_ptr<const Config> config = GetConfig();
  std::map<std::string, std::optional<std::string>> changes = config->child_env;
  // The caller's changes replace the configuration's for the same name. Example: config {A="1", B
  // unset}, caller {A="2"}, environ A=0 B=5 C=7 gives C=7 then A=2; B is dropped because a nullopt
  // value removes it.
  for (const auto& [name, value] : caller) changes[name] = value;
  std::vector<std::string> out;
  // With inheritance turned off the pointer is null and no inherited entry is copied.
  for (const char* const* e = config->inherit_environment ? environ : nullptr; e && *e; ++e) {
    std::string_view kv(*e);
    // Any name that is changed, whether set or removed, drops the inherited entry; an entry
    // without '=' is taken whole as its name.
    if (changes.count(std::string(kv.substr(0, kv.find('='))))) continue;
    out.emplace_back(kv);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// Every NUL becomes base::kRuneError in UTF-8 and all other bytes are copied, so the result never
// holds a NUL.
std::string ChildText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\0')
      base::AppendUTF8(out, base::kRuneError);
    else
      out += c;
  }
  return out;
}

std::string LookPath(const std::string& name) {
  if (name.empty()) return "";
  // A name with a slash is checked as given (relative to the working directory), never searched
  // for.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  const std::string path = GetConfig()->path;
  size_t start = 0;
  // The `<=` also visits the piece after a trailing colon. Example: PATH "/usr/bin::/bin" tries
  // /usr/bin/name, ./name, /bin/name; an empty PATH tries only ./name.
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    if (IsExecutableFile(full)) return full;
    start = colon + 1;
  }
  return "";
}

base::Result<ProcessResult> RunProcess(const ProcessOptions& opts) {
  if (opts.argv.empty()) return base::Error::Plain("exec: no command");
  const std::string prog = LookPath(opts.argv[0]);
  if (prog.empty()) {
    return base::Error::Plain("exec: \"" + opts.argv[0] + "\": executable file not found in $PATH");
  }

  // Both are destroyed by Cleanup on every return below, including the error returns.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* fa;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(fa);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&fa, &attr};

  Pipe in, out, err;
  bool ok = true;
  // Without stdin data the child reads /dev/null, so it never waits on the parent's terminal.
  if (opts.stdin_data) {
    ok = in.Open() && posix_spawn_file_actions_adddup2(&fa, in.fd[0], 0) == 0;
  } else {
    ok = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0;
  }
  // The && chain stops at the first failure, leaving later streams unset; errno then still holds
  // its cause.
  ok = ok && AddStream(&fa, 1, opts.out, out) && AddStream(&fa, 2, opts.err, err);
  // The change happens only in the child, after the stream actions added above.
  if (!opts.dir.empty()) ok = ok && posix_spawn_file_actions_addchdir_np(&fa, opts.dir.c_str()) == 0;
  if (!ok) return base::Error::Plain("exec: cannot set up the child's streams: " + ErrnoText(errno));

  // Own process group, default signal handling and no blocked signals.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group id 0 makes the child lead a new group whose id is its pid, which is what kill(-pid)
  // below relies on to reach it and anything it starts in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Copies, since CArgs may rewrite them and their buffers must stay valid through posix_spawn.
  std::vector<std::string> args = opts.argv;
  std::vector<std::string> env = ChildEnvironment(opts.env);
  auto cargs = CArgs(args);
  auto cenv = CArgs(env);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, cargs.data(), cenv.data());
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return base::Error::Plain("exec: \"" + opts.argv[0] + "\": " + ErrnoText(rc));
  // The parent drops the child's ends: with the write ends of out and err still open here their
  // reads would never reach end-of-file, and with stdin's read end open writes could not fail with
  // EPIPE once the child stops reading.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();

  ProcessResult res;
  std::string_view pending_in = opts.stdin_data ? std::string_view(*opts.stdin_data) : "";
  // Empty stdin data closes the pipe at once, so the child sees end of input immediately.
  if (opts.stdin_data && pending_in.empty()) in.CloseWrite();
  // Non-blocking, so writing to a full pipe returns what fit (or EAGAIN) instead of stalling the
  // loop while output waits unread.
  if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  // A zero or negative timeout gives -1, meaning no deadline.
  const int64_t deadline = opts.timeout.count() > 0 ? NowMs() + opts.timeout.count() : -1;

  // Read the pipes until they close; the group is killed at the deadline.
  while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
    // The poll set is rebuilt each pass from the ends still open; the index of a closed one stays
    // -1.
    struct pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out.fd[0] >= 0) {
      idx_out = n;
      fds[n++] = {out.fd[0], POLLIN, 0};
    }
    if (err.fd[0] >= 0) {
      idx_err = n;
      fds[n++] = {err.fd[0], POLLIN, 0};
    }
    if (in.fd[1] >= 0) {
      idx_in = n;
      fds[n++] = {in.fd[1], POLLOUT, 0};
    }
    int wait_ms = -1;
    if (deadline >= 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) {
        res.timed_out = true;
        break;
      }
      // Waiting no longer than the time left lets poll wake at the deadline.
      wait_ms = static_cast<int>(left);
    }
    int pr = ::poll(fds, n, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure stops reading and goes on to reap the child.
      break;
    }
    if (pr == 0) continue;  // the deadline check above ends the loop
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      // POLLHUP and POLLERR also lead to a read, so end-of-file (0) or an error closes the pipe;
      // EINTR and EAGAIN keep it. Each wake reads at most 64 KiB, the rest waits for the next
      // pass.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      char buf[65536];
      ssize_t got = ::read(p.fd[0], buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        p.CloseRead();
      }
    };
    drain(idx_out, out, res.out);
    drain(idx_err, err, res.err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A partial write keeps the rest for a later pass; the pipe closes once everything is
      // written, which the child sees as end of input, or on a real error such as EPIPE when the
      // child closed its stdin.
      ssize_t put = WriteNoSigpipe(in.fd[1], pending_in.data(), pending_in.size());
      if (put > 0) pending_in.remove_prefix(static_cast<size_t>(put));
      if (pending_in.empty() || (put < 0 && errno != EAGAIN && errno != EINTR)) in.CloseWrite();
    }
  }

  int status = 0;
  for (;;) {
    // The negative pid signals the whole group; the blocking waitpid then reaps the child so no
    // zombie is left.
    if (res.timed_out) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    // Without a deadline waitpid blocks; with one it checks every 2 ms, so a child that closed its
    // streams but keeps running is still ended at the deadline.
    pid_t w = ::waitpid(pid, &status, deadline >= 0 ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      // Setting timed_out and looping goes through the kill branch above.
      if (NowMs() >= deadline) {
        res.timed_out = true;
        continue;
      }
      ::usleep(2000);
    }
  }
  // A time-out reports exit code -1 and SIGKILL; otherwise either the exit code or the ending
  // signal is set from the status.
  if (res.timed_out) {
    res.exit_code = -1;
    res.term_signal = SIGKILL;
  } else if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.term_signal = WTERMSIG(status);
  }
  return res;
}

base::Result<int> StartDetached(const DetachedOptions& opts) {
  if (opts.argv.empty()) return base::Error::Plain("exec: no command");
  const std::string prog = LookPath(opts.argv[0]);
  if (prog.empty()) {
    return base::Error::Plain("exec: \"" + opts.argv[0] + "\": executable file not found in $PATH");
  }
  // An empty log path sends output to /dev/null. O_APPEND keeps earlier log text, O_NOFOLLOW
  // refuses a symbolic link as the last component, and a new file is readable only by its owner.
  int log_fd = ::open(opts.log_path.empty() ? "/dev/null" : opts.log_path.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    return base::Error::Plain("open " + opts.log_path + ": " + ErrnoText(errno));
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  Pipe report;
  if (null_fd < 0 || !report.Open()) {
    int e = errno;
    ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    return base::Error::Plain("start: " + ErrnoText(e));
  }

  // Everything the children need is prepared before fork.
  std::vector<std::string> args = opts.argv;
  std::vector<std::string> env = ChildEnvironment(opts.env);
  auto cargs = CArgs(args);
  auto cenv = CArgs(env);
  // Output buffered in the parent is written out before fork, so none is pending when the process
  // is copied.
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();

  // Double fork: the middle child exits at once, so the real child is not a child of this process
  // and keeps running on its own.
  pid_t mid = ::fork();
  if (mid < 0) {
    int e = errno;
    ::close(log_fd);
    ::close(null_fd);
    return base::Error::Plain("fork: " + ErrnoText(e));
  }
  if (mid == 0) {
    // Middle child: new session, then the real child, then leave.
    ::setsid();
    pid_t child = ::fork();
    if (child < 0) {
      // Each report is two int32 values: a child id and 0, or -1 with errno for a failed fork, or
      // -2 with errno for a failed chdir or exec.
      int32_t msg[2] = {-1, errno};
      (void)!::write(report.fd[1], msg, sizeof msg);
      ::_exit(1);
    }
    if (child > 0) {
      int32_t msg[2] = {static_cast<int32_t>(child), 0};
      (void)!::write(report.fd[1], msg, sizeof msg);
      ::_exit(0);
    }
    ::dup2(null_fd, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    // Nothing else of ours reaches the program (a caller's pipes would
    // otherwise stay open for as long as it runs).
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    // close_range only marked descriptors close-on-exec, so the report pipe can still carry this
    // failure.
    if (!opts.dir.empty() && ::chdir(opts.dir.c_str()) != 0) {
      int32_t msg[2] = {-2, errno};
      (void)!::write(report.fd[1], msg, sizeof msg);
      ::_exit(127);
    }
    // The caller's signal mask survives fork and exec, so it is cleared before the program starts.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(prog.c_str(), cargs.data(), cenv.data());
    // Reached only when execve fails; on success the close-on-exec report end simply closes.
    int32_t msg[2] = {-2, errno};
    (void)!::write(report.fd[1], msg, sizeof msg);
    ::_exit(127);
  }
  ::close(log_fd);
  ::close(null_fd);
  // Closing the parent's write end lets reads reach end-of-file once the children's copies are
  // gone.
  report.CloseWrite();
  int st = 0;
  // Reaping the middle child at once leaves no zombie.
  while (::waitpid(mid, &st, 0) < 0 && errno == EINTR) {
  }
  // First message: the child's id from the middle child. A second one comes
  // only when exec failed; a clean exec closes the pipe (close-on-exec).
  int32_t msg[2];
  int32_t child = -1;
  std::string failure;
  // Example: success gives {pid, 0} then end-of-file, returning pid; a failed exec gives {pid, 0}
  // then {-2, ENOENT}, and the failure wins; a failed inner fork gives {-1, errno} only. The
  // second read blocks until the child execs or exits.
  for (int i = 0; i < 2; ++i) {
    ssize_t got;
    do {
      got = ::read(report.fd[0], msg, sizeof msg);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof msg)) break;
    if (msg[0] > 0) {
      child = msg[0];
    } else {
      // Only -1 reads as a fork failure; every other non-positive id gets the exec prefix.
      failure = (msg[0] == -1 ? "fork: " : "exec: \"" + opts.argv[0] + "\": ") + ErrnoText(msg[1]);
    }
  }
  if (!failure.empty()) return base::Error::Plain(failure);
  // Reached when the middle child wrote nothing whole, for example when it died before its report.
  if (child <= 0) return base::Error::Plain("start: the background process did not start");
  return static_cast<int>(child);
}

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length; empty on
  // failure.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

int CurrentPID() { return static_cast<int>(::getpid()); }

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string item;
  while (std::getline(in, item, '\0')) out.push_back(item);
  // The first entry is the program's own name, so only its arguments remain.
  if (!out.empty()) out.erase(out.begin());
  return out;
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only probes; EPERM means the process exists but belongs to someone else, so it counts
  // as alive.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie (ended, not yet reaped) counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (stat && std::getline(stat, line)) {
    // The state letter follows ") " after the command name; rfind is used because the name itself
    // may hold ')', as in "12 (a) b) Z ...".
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
  }
  // When the stat file cannot be read the process is still reported alive.
  return true;
}

base::Error SignalProcess(int pid, bool force) {
  // Zero and negative ids are refused, since kill would read them as a process group or every
  // process.
  if (pid <= 0) return base::Error::Plain("invalid process id " + std::to_string(pid));
  if (::kill(pid, force ? SIGKILL : SIGTERM) != 0) {
    return base::Error::Plain("signal process " + std::to_string(pid) + ": " + ErrnoText(errno));
  }
  // An empty error means the signal was sent.
  return {};
}

bool ProcessMatches(int pid, const std::string& env_entry, const std::vector<std::string>& argv_words) {
  if (pid <= 0) return false;
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st;
  // Only processes whose /proc directory belongs to this user are considered.
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  // Both files are lists of NUL-terminated entries.
  auto entries = [&](const char* name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::vector<std::string> out;
    std::string item;
    while (std::getline(in, item, '\0')) out.push_back(item);
    return out;
  };
  // An exact "NAME=value" entry in the environment is enough on its own.
  if (!env_entry.empty()) {
    for (const auto& e : entries("environ"))
      if (e == env_entry) return true;
  }
  if (argv_words.empty()) return false;
  auto argv = entries("cmdline");
  for (const auto& w : argv_words) {
    bool found = false;
    // Each word must appear among the arguments after argv[0], in any order; one argument can
    // match several equal words.
    for (size_t i = 1; i < argv.size() && !found; ++i) found = argv[i] == w;
    if (!found) return false;
  }
  return true;
}

namespace {
ProcessControl& RealProcesses() {
  // The real implementation, made on first use and kept for the rest of the process.
  static ProcessControl real;
  return real;
}
std::atomic<ProcessControl*> g_processes{nullptr};
}  // namespace

ProcessControl& Processes() {
  // An installed replacement wins; null means none is installed.
  ProcessControl* p = g_processes.load();
  return p ? *p : RealProcesses();
}

namespace slots {
// Returns the previous value, so a caller can put it back; null restores the real implementation.
ProcessControl* ExchangeProcesses(ProcessControl* p) { return g_processes.exchange(p); }
}  // namespace slots

}  // namespace platform
