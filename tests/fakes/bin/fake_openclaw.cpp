// A stand-in for the OpenClaw command-line program:
//
//   fake_openclaw <any arguments>
//
// Appends one JSON line {"argv":[...],"cwd":"...","pid":N} to the file named
// by FAKE_OPENCLAW_LOG, sleeps FAKE_OPENCLAW_SLEEP_MS milliseconds when set,
// writes a line to standard output and exits with FAKE_OPENCLAW_EXIT (0 when
// unset). With FAKE_OPENCLAW_FAIL_SESSION set, a run whose "--session-id"
// equals it exits 1.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "core/json.h"

int main(int argc, char** argv) {
  core::List args;
  std::string session;
  for (int i = 1; i < argc; ++i) {
    args.push_back(std::string(argv[i]));
    if (std::string(argv[i]) == "--session-id" && i + 1 < argc) session = argv[i + 1];
  }
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  core::Object rec{
      {"argv", core::Value(std::move(args))}, {"cwd", std::string(cwd)}, {"pid", static_cast<int64_t>(getpid())}};
  if (const char* log = std::getenv("FAKE_OPENCLAW_LOG"); log && *log) {
    std::string line = core::MarshalJSON(core::Value(std::move(rec))) + "\n";
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!write(fd, line.data(), line.size());
      close(fd);
    }
  }
  if (const char* ms = std::getenv("FAKE_OPENCLAW_SLEEP_MS"); ms && *ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  std::cout << "fake openclaw: agent run for session " << session << std::endl;
  const char* fail = std::getenv("FAKE_OPENCLAW_FAIL_SESSION");
  if (fail && *fail && session == fail) return 1;
  const char* code = std::getenv("FAKE_OPENCLAW_EXIT");
  return code && *code ? std::atoi(code) : 0;
}
