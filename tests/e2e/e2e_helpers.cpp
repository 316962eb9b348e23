/*
 * Runs the built command-line program as a child process for end-to-end tests. TempDir makes a
 * private directory that serves as HOME and removes it on destruction, first restoring owner
 * permissions. Run builds the argument list and a small environment, and prepares standard input
 * as a temporary file, a pipe or /dev/null. It then forks and execs in a new session, reads stdout
 * and stderr through poll until both close or the deadline kills the process group, and decodes
 * the exit status. ServiceTest fills in the home, the MCP server URL and a dotenv path, and can
 * print the same call as a shell line or list the tool calls the server received.
 */
#include "e2e/e2e_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace e2e {
namespace fs = std::filesystem;

// mkdtemp fills in the X's in place, so the template must be a writable string. The constructor
// throws rather than leave path_ empty.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "bcli-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// Errors go into ec and are ignored, so the destructor never throws. The loop stops at the first
// iteration error.
TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable even when a test narrowed permissions.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& rel) const { return path_ + "/" + rel; }

// Creates any missing parent folders and writes the bytes unchanged, truncating an old file. The
// stream closes at the end of its scope before chmod applies the mode (for example 0600).
std::string TempDir::WriteFile(const std::string& rel, const std::string& content, int mode) const {
  std::string p = Join(rel);
  fs::create_directories(fs::path(p).parent_path());
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
  return p;
}

// A non-empty BCLI_E2E_BINARY wins, then the build-time path, then a fixed name.
std::string BinaryPath() {
  if (const char* given = std::getenv("BCLI_E2E_BINARY"); given && *given) return given;
#ifdef BCLI_BINARY
  return BCLI_BINARY;
#else
  return "brivant-channel-cli";
#endif
}

// Searches the program's bytes for a test-only variable name once per process. If the file size
// cannot be read, the bytes count as empty and the answer is false.
bool ReadsTestOverrides() {
  // The names of the test-only variables are in the program only when the
  // code that reads them was built.
  static const bool reads = [] {
    std::error_code ec;
    auto size = fs::file_size(BinaryPath(), ec);
    std::string bytes(ec ? 0 : size, '\0');
    std::ifstream in(BinaryPath(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::string_view(bytes).find("BRIVANT_CHANNEL_SIGNIN_ORIGIN") != std::string_view::npos;
  }();
  return reads;
}

namespace {

std::vector<std::string> BuildEnv(const RunOptions& opts, const std::string& home) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name : {"PATH", "LANG", "TZ"}) {
    if (const char* v = std::getenv(name)) env[name] = std::string(v);
  }
  env["HOME"] = home;
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env)
    if (v) out.push_back(k + "=" + *v);
  return out;
}

// Non-blocking reads let the poll loop drain whichever pipe is ready without stalling on the
// other.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult Run(const RunOptions& opts) {
  RunResult res;
  // A fresh TempDir is held by the result, so the home lives as long as the RunResult.
  if (opts.home.empty()) {
    res.home_dir = std::make_shared<TempDir>();
    res.home = res.home_dir->path();
  } else {
    res.home = opts.home;
  }
  // Without an explicit mode, given text goes in a file and otherwise input is /dev/null.
  StdinMode mode = opts.stdin_mode.value_or(opts.stdin_text ? StdinMode::File : StdinMode::DevNull);

  // Standard input source, prepared before the child starts.
  int in_fd = -1;
  std::string stdin_file;
  if (mode == StdinMode::File) {
    // The file is written, rewound so the child reads from its start, and unlinked after the fork.
    // The open descriptor keeps the data readable.
    char tmpl[] = "/tmp/bcli-stdin-XXXXXX";
    in_fd = ::mkstemp(tmpl);
    if (in_fd < 0) throw std::runtime_error("mkstemp failed");
    stdin_file = tmpl;
    std::string text = opts.stdin_text.value_or("");
    if (::write(in_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("stdin write failed");
    ::lseek(in_fd, 0, SEEK_SET);
  } else if (mode == StdinMode::Pipe) {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
    std::string text = opts.stdin_text.value_or("");
    // Small texts fit the pipe buffer, so the data is waiting when the
    // program looks.
    if (::write(p[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("stdin pipe write failed");
    ::close(p[1]);
    in_fd = p[0];
  } else {
    in_fd = ::open("/dev/null", O_RDONLY);
  }

  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  // The char pointers point into argv_s and env_s, which must outlive execve.
  std::vector<std::string> argv_s;
  argv_s.push_back(opts.binary.empty() ? BinaryPath() : opts.binary);
  for (const auto& a : opts.args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = BuildEnv(opts, res.home);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = opts.cwd.empty() ? res.home : opts.cwd;

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own: no controlling terminal (prompts answer as
    // without a terminal) and one process group to end at the deadline.
    ::setsid();
    ::dup2(in_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // Exit codes 126 (chdir failed) and 127 (exec failed) follow shell usage.
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(in_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The child already holds the descriptor, so the name can go.
  if (!stdin_file.empty()) ::unlink(stdin_file.c_str());
  SetNonBlocking(out_pipe[0]);
  SetNonBlocking(err_pipe[0]);

  // Fractional seconds are honoured: 2.5 gives 2500 ms.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(opts.timeout_seconds * 1000));
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The negative pid targets the whole process group set up by setsid, so anything the program
    // started is killed too.
    if (left <= 0) {
      res.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    // Each wait lasts at most one second, or less when the deadline is nearer. EINTR simply loops.
    int pr = ::poll(fds, n, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // Hang-up or error also triggers a read. A read of 0 or a real error closes that stream,
      // while EAGAIN keeps it open.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool is_out = fds[i].fd == out_pipe[0];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (is_out ? res.out : res.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        (is_out ? out_open : err_open) = false;
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  // waitpid is retried while a signal interrupts it, so the child is always reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    res.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A signal death reads as 128 plus the signal: the deadline's SIGKILL gives 137.
    res.status = 128 + WTERMSIG(status);
  }
  return res;
}

RunResult Run(std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  return Run(o);
}

// Empty stdin_text sets no input text, so the run reads /dev/null.
RunOptions ServiceTest::Options(std::vector<std::string> args, const std::string& stdin_text) const {
  RunOptions o;
  o.args = std::move(args);
  o.home = home_.path();
  o.env["MIVO_ORBIX_MCP_URL"] = mcp_.URL();
  o.env["MIVO_ORBIX_DOTENV"] = dotenv_;
  if (!stdin_text.empty()) o.stdin_text = stdin_text;
  return o;
}

RunResult ServiceTest::RunSignedIn(std::vector<std::string> args, const std::string& stdin_text) const {
  return e2e::Run(Options(std::move(args), stdin_text));
}

// Paths are single-quoted and colour is turned off. The arguments are pasted in unquoted, so the
// caller must quote them.
std::string ServiceTest::ShellLine(const std::string& args) const {
  return "cd '" + home_.path() + "' && env HOME='" + home_.path() + "' MIVO_ORBIX_MCP_URL='" + mcp_.URL() +
         "' MIVO_ORBIX_DOTENV='" + dotenv_ + "' NO_COLOR=1 '" + BinaryPath() + "' " + args;
}

std::string ServiceTest::CallLines() const {
  std::string text;
  // One line per call the server recorded, with the arguments as compact JSON in the order Calls
  // returns them.
  for (const auto& call : mcp_.Calls()) text += "call " + call.tool + " " + core::MarshalJSON(call.arguments) + "\n";
  return text;
}

}  // namespace e2e
