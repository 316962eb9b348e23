// `completion bash|zsh|fish|powershell`: prints a shell script that asks
// the program itself for candidates through its hidden completion-request
// command.
#pragma once

#include <memory>
#include <string>

namespace core::cli {
class Command;
}

namespace cmd {

// The script for `shell` ("bash", "zsh", "fish", "powershell") completing
// the program `name`; empty for another shell.
std::string CompletionScript(const std::string& shell, const std::string& name);

std::unique_ptr<core::cli::Command> NewCompletionCommand(const std::string& name);

}  // namespace cmd
