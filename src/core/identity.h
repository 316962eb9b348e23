// The program's identity, set once at start-up: the name shown in commands
// and help, the version, and whether the domains hang directly under the
// root command.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

std::string BinaryName();  // initially "mivocli"
void SetBinaryName(std::string name);
bool FlatDomains();
void SetFlatDomains(bool flat);
std::string CLIVersion();
void SetCLIVersion(std::string v);
// BinaryName followed by the words, joined by blanks.
std::string CLICommand(std::initializer_list<std::string_view> words);

// Test support: back to the initial settings.
void ResetIdentityForTest();

}  // namespace core
