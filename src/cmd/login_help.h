// Help texts of the login commands (embedded files cmd/helptext/login/*.txt):
// a description, a line "---", then the examples, which name the program
// as core::BinaryName() does.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace cmd {

// Description and examples of "login/<name>" ("login", "status",
// "poll-token"); both "" when the file is missing.
std::pair<std::string, std::string> LoadLoginHelp(std::string_view name);
std::string LoginHelpLong(std::string_view name);
std::string LoginHelpExample(std::string_view name);

}  // namespace cmd
