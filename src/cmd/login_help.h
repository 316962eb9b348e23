// Help texts of the login commands (embedded files cmd/helptext/login/*.txt):
// a description, a line "---", then the examples.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace cmd {

// The program name used in the example commands (initially "mivocli").
void SetLoginHelpName(std::string name);

// Description and examples of "login/<name>" ("login", "status",
// "poll-token"); both "" when the file is missing.
std::pair<std::string, std::string> LoadLoginHelp(std::string_view name);
std::string LoginHelpLong(std::string_view name);
std::string LoginHelpExample(std::string_view name);

}  // namespace cmd
