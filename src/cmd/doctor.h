// `doctor`: checks the program's set-up (version, credential store, sign-in,
// endpoint reachability, one real tool call) and reports each check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace core::cli {
class Command;
}
namespace ui {
struct RunContext;
}

namespace cmd {

struct DoctorCheck {
  std::string name;
  bool pass = false;
  std::string detail;  // left out of JSON when empty
  std::string hint;    // left out of JSON when empty; shown to people only on failure
};

// What the checks call; tests replace single members.
struct DoctorProbes {
  std::function<core::Error()> probe_keychain;
  // Token and its source label.
  std::function<core::Result<std::pair<std::string, std::string>>()> resolve_token;
  // Endpoint of the first registered service ("" when none is configured).
  std::function<std::string()> endpoint;
  // HTTP status of a plain GET of the endpoint, or an error.
  std::function<core::Result<int>(const std::string& url)> get_status;
  // One real tool call; only its failure matters.
  std::function<core::Error()> call_tool;
  std::function<bool(const std::string& err_text)> looks_like_token_failure;
};

// The program's own probes.
DoctorProbes DefaultDoctorProbes();

// Four checks when the sign-in check fails, five otherwise.
std::vector<DoctorCheck> RunDoctorChecks(const DoctorProbes& probes);

// {"name","pass","detail"?,"hint"?} per check, in order.
core::Value DoctorChecksValue(const std::vector<DoctorCheck>& checks);

// Writes the checks for the run's mode; always ends with status 0.
core::Error ShowDoctorChecks(const ui::RunContext& ctx, const std::vector<DoctorCheck>& checks);

// The `doctor` command node for the root to attach.
std::unique_ptr<core::cli::Command> NewDoctorCommand();

}  // namespace cmd
