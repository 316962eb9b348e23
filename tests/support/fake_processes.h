// A process-control stand-in: records runs, starts and signals, and answers
// program look-ups, liveness and ownership from tables. Installed with
// effects::Override::processes.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

class FakeProcesses : public platform::ProcessControl {
 public:
  core::Result<int> StartDetached(const platform::DetachedOptions& o) override {
    starts.push_back(o);
    if (!start_error.empty()) return core::Error::Plain(start_error);
    int pid = next_pid++;
    alive.insert(pid);
    ours.insert(pid);
    return pid;
  }
  core::Result<platform::ProcessResult> Run(const platform::ProcessOptions& o) override {
    runs.push_back(o);
    if (!run_error.empty()) return core::Error::Plain(run_error);
    return run_result;
  }
  std::string LookPath(const std::string& name) override {
    auto it = paths.find(name);
    return it == paths.end() ? "" : it->second;
  }
  std::string ExecutablePath() override { return exe; }
  bool Alive(int pid) override { return alive.count(pid) > 0; }
  core::Error Terminate(int pid) override {
    terminated.push_back(pid);
    alive.erase(pid);
    return {};
  }
  bool Matches(int pid, const std::string&, const std::vector<std::string>&) override { return ours.count(pid) > 0; }

  std::string exe = "/opt/bcli/brivant-channel-cli";
  std::map<std::string, std::string> paths;  // programs found on PATH
  std::string start_error;
  std::string run_error;  // set: Run fails to start the program
  int next_pid = 5000;
  std::set<int> alive;
  std::set<int> ours;
  std::vector<platform::DetachedOptions> starts;
  std::vector<int> terminated;
  std::vector<platform::ProcessOptions> runs;
  platform::ProcessResult run_result{0, 0, false, "", ""};
};

}  // namespace testsupport
