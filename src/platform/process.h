// Child processes: run a program with arguments (never through a shell),
// wait with a deadline that ends its whole process group, capture its
// output; start a detached background process; look at and stop processes.
//
//   platform::ProcessOptions o;
//   o.argv = {"mcporter", "config", "get", "svc"};
//   o.timeout = std::chrono::seconds(20);
//   auto r = platform::RunProcess(o);
//   if (r.ok() && r->Succeeded()) parse(r->out);
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

enum class StreamMode {
  Discard,       // /dev/null
  Capture,       // read into the result
  Inherit,       // the parent's own stream
  ParentStderr,  // the parent's standard error (for standard output)
};

struct ProcessOptions {
  // argv[0] is looked up on PATH when it has no '/'.
  std::vector<std::string> argv;
  // Deadline for the whole run; 0 = none. At the deadline the child's
  // process group gets SIGKILL.
  std::chrono::milliseconds timeout{0};
  StreamMode out = StreamMode::Capture;
  StreamMode err = StreamMode::Discard;
  // Standard input: /dev/null unless given (then written to a pipe and
  // closed).
  std::optional<std::string> stdin_data;
  // Variables set (value) or removed (nullopt) on top of the parent's
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string dir;  // working folder; empty = the parent's
};

struct ProcessResult {
  int exit_code = -1;   // exit status; -1 when ended by a signal
  int term_signal = 0;  // signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;  // captured standard output
  std::string err;  // captured standard error

  bool Succeeded() const { return !timed_out && term_signal == 0 && exit_code == 0; }
};

// A text as a child receives it in an argument or an environment value:
// each NUL byte, which would end the C string there, becomes U+FFFD. Every
// argument and variable the functions below hand to a child goes through it.
std::string ChildText(std::string_view s);

// The environment a child started now gets: the inherited one (the
// process's own, when the configuration inherits it) without the names
// changed, then the configuration's changes and `caller`'s, which win.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& caller = {});

// Runs the program to its end (or the deadline). An error means it could
// not be started (not found, not executable, ...); an exit status other
// than 0 is a result, not an error.
base::Result<ProcessResult> RunProcess(const ProcessOptions& opts);

// Full path of an executable found on PATH (or `name` itself when it holds
// a '/' and is executable); "" when none.
std::string LookPath(const std::string& name);

struct DetachedOptions {
  std::vector<std::string> argv;  // argv[0] looked up on PATH without '/'
  std::map<std::string, std::optional<std::string>> env;
  // Standard output and error are appended to this file (created 0600,
  // never through a symbolic link); empty = /dev/null. Standard input is
  // /dev/null.
  std::string log_path;
  std::string dir;  // working folder; empty = the parent's
};

// Starts the program in a new session, fully detached from this process
// (it outlives it and is never its child). Returns the new process id, or
// an error when the program could not be started.
base::Result<int> StartDetached(const DetachedOptions& opts);

// The path of the running program itself.
std::string ExecutablePath();
// This process's id.
int CurrentPID();
// This process's command-line arguments without the program path.
std::vector<std::string> OwnArguments();
// True when a process with this id exists (and is not a zombie).
bool ProcessAlive(int pid);
// Sends SIGTERM (or SIGKILL when `force`) to the process. A missing process
// is an error.
base::Error SignalProcess(int pid, bool force = false);

// True when the process runs under this process's user and either its
// environment holds `env_entry` ("NAME=value") or its command line holds
// every word of `argv_words`. False when it cannot be looked at.
bool ProcessMatches(int pid, const std::string& env_entry, const std::vector<std::string>& argv_words);

// The process operations as one replaceable interface: code that starts,
// tests or stops processes goes through Processes(), and tests install a
// stand-in through the effects bundle (src/effects/).
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual base::Result<ProcessResult> Run(const ProcessOptions& opts) { return RunProcess(opts); }
  virtual base::Result<int> StartDetached(const DetachedOptions& opts) { return platform::StartDetached(opts); }
  virtual std::string LookPath(const std::string& name) { return platform::LookPath(name); }
  virtual std::string ExecutablePath() { return platform::ExecutablePath(); }
  virtual bool Alive(int pid) { return ProcessAlive(pid); }
  virtual base::Error Terminate(int pid) { return SignalProcess(pid, false); }
  virtual bool Matches(int pid, const std::string& env_entry, const std::vector<std::string>& argv_words) {
    return ProcessMatches(pid, env_entry, argv_words);
  }
};

// The installed process operations (the real ones unless a test replaced
// them).
ProcessControl& Processes();

}  // namespace platform
