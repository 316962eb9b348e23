/*
 * Loads an embedded login help file, trims it, turns CRLF into LF, renames the "mivocli login"
 * command words after the running program and splits the text at the first "\n---\n";
 * LoginHelpLong and LoginHelpExample each load it anew and keep one half.
 */
#include "cmd/login_help.h"

#include "core/embedded.h"
#include "core/format.h"
#include "core/identity.h"

namespace cmd {
namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Scanning resumes after the inserted text, so a replacement that contains `from` is not matched
  // again.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::pair<std::string, std::string> LoadLoginHelp(std::string_view name) {
  auto file = core::FindEmbedded("cmd/helptext/login/" + std::string(name) + ".txt");
  if (!file) return {};
  std::string text = core::TrimSpace(*file);
  ReplaceAll(text, "\r\n", "\n");
  const std::string prog = core::BinaryName();
  // Only the command words take the program's name; "~/.mivocli" paths
  // name the data folder and stay as they are.
  if (prog != "mivocli") ReplaceAll(text, "mivocli login", prog + " login");
  auto sep = text.find("\n---\n");
  if (sep == std::string::npos) return {text, ""};
  return {core::TrimSpace(std::string_view(text).substr(0, sep)),
          core::TrimSpace(std::string_view(text).substr(sep + 5))};
}

std::string LoginHelpLong(std::string_view name) { return LoadLoginHelp(name).first; }
std::string LoginHelpExample(std::string_view name) { return LoadLoginHelp(name).second; }

}  // namespace cmd
