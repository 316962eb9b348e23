// Starting an OpenClaw script shim (".cmd"/".bat") through Node.js: the
// entry script from the shim's text or its package.json, Node.js itself,
// and the last resorts (a generated push.js that reads the message from a
// file, or running the program directly).
#pragma once

#include <string>
#include <vector>

namespace notices {

struct NodeLaunch {
  bool found = false;
  std::string node;   // Node.js program
  std::string entry;  // OpenClaw's entry script
};

// Entry script named by the shim's text (or its package), with Node.js.
NodeLaunch ResolveCmdToNode(const std::string& shim);
// Entry script of the package a ".bin" shim belongs to ("bin", else "main").
std::string ResolveEntryFromPackage(const std::string& shim);
// OpenClaw's package in known install folders, with Node.js.
NodeLaunch ResolveOpenClawNodeDirect();
// Node.js: in `dir`, on PATH, then known install folders; "" when none.
std::string FindNodeExe(const std::string& dir);

struct FallbackCommand {
  std::vector<std::string> argv;
  std::string temp_dir;  // "" when none was made
};
// `full_args` is the program followed by its arguments. With Node.js: a
// temporary "mivocli-notify-*" folder with message.txt and push.js, run by
// Node.js; without it the program itself with the arguments.
FallbackCommand BuildFallbackCmd(const std::string& bin, const std::vector<std::string>& full_args,
                                 const std::string& message);

}  // namespace notices
