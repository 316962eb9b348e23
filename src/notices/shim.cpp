/*
 * Finds what is needed to start a ".cmd"/".bat" shim's script through Node.js instead of through
 * cmd.exe. ResolveCmdToNode tries three text patterns on the shim for a ".js" path that exists,
 * then falls back to ResolveEntryFromPackage, which reads package.json of the package beside the
 * ".bin" folder. ResolveOpenClawNodeDirect skips the shim and looks in two install folders
 * instead. Each pairs its entry with FindNodeExe. BuildFallbackCmd is the last resort: it moves
 * the message out of the command line into a file that a generated push.js reads.
 */
#include "notices/shim.h"

#include <re2/re2.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/os_error.h"
#include "notices/delivery.h"
#include "notices/time_format.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace notices {
namespace {

namespace fs = std::filesystem;

// Joins a shim-relative path (batch separators turned into "/") and cleans it.
std::string JoinClean(const std::string& dir, std::string rel) {
  // Backslashes become "/" before the join so lexically_normal can fold "." and ".." parts; e.g.
  // dir "/a/bin" and rel "..\lib\cli.js" give "/a/lib/cli.js".
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return fs::path(platform::JoinPath(dir, rel)).lexically_normal().string();
}

// An empty path never counts as existing, so callers can pass the result of a failed lookup.
bool Exists(const std::string& p) { return !p.empty() && platform::FileExists(p); }

// Sub-folders of `dir` in name order.
std::vector<std::string> SubFolders(const std::string& dir) {
  std::vector<std::string> out;
  auto names = platform::ListDir(dir);
  if (!names) return out;
  // Sorting fixes the search order, and so which sub-folder wins when several match.
  std::sort(names->begin(), names->end());
  for (const auto& n : *names) {
    if (auto info = platform::Stat(platform::JoinPath(dir, n)); info && info->is_dir) out.push_back(n);
  }
  return out;
}

// The package's entry: "bin" (its `command` member, or the text itself),
// else "main" when `use_main`; "" when none names an existing file.
std::string PackageEntry(const std::string& pkg_dir, const std::string& command, bool* bin_named) {
  auto text = platform::ReadFile(platform::JoinPath(pkg_dir, "package.json"));
  if (!text) return "";
  auto doc = core::ParseJSON(*text);
  if (!doc.ok() || !doc->is_object()) return "";
  std::string bin;
  // "bin" may be an object keyed by command name or a single string; any other type is ignored.
  if (const core::Value* b = doc->find("bin")) {
    if (b->is_object()) {
      if (const core::Value* m = b->find(command); m && m->is_string()) bin = m->as_string();
    } else if (b->is_string()) {
      bin = b->as_string();
    }
  }
  if (bin_named) *bin_named = !bin.empty();
  if (!bin.empty()) {
    std::string p = JoinClean(pkg_dir, bin);
    if (Exists(p)) return p;
    // With bin_named given, a named but missing bin script ends the search instead of falling back
    // to "main"; without it, "main" is still tried.
    if (bin_named) return "";
  }
  if (const core::Value* m = doc->find("main"); m && m->is_string() && !m->as_string().empty()) {
    std::string p = JoinClean(pkg_dir, m->as_string());
    if (Exists(p)) return p;
  }
  return "";
}

std::string StripDp0(const std::string& path) {
  // One separator after either prefix is dropped, so "%~dp0\lib\cli.js" becomes "lib\cli.js",
  // relative to the shim's folder; other paths come back unchanged.
  for (const char* prefix : {"%~dp0", "%dp0%"}) {
    std::string p(prefix);
    if (path.compare(0, p.size(), p) == 0) {
      std::string rest = path.substr(p.size());
      if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
      return rest;
    }
  }
  return path;
}

}  // namespace

std::string FindNodeExe(const std::string& dir) {
  // Search order: node in `dir`, PATH, Program Files' nodejs folder, nvm's symlink, then each nvm
  // version folder in name order; the first existing file wins.
  for (const char* name : {"node.exe", "node"}) {
    std::string p = platform::JoinPath(dir, name);
    if (Exists(p)) return p;
  }
  if (std::string p = platform::Processes().LookPath("node"); !p.empty()) return p;
  if (std::string pf = platform::GetConfig()->program_files; !pf.empty()) {
    std::string p = platform::JoinPath(pf, "nodejs/node.exe");
    if (Exists(p)) return p;
  }
  const auto config = platform::GetConfig();
  std::string nvm_home = config->nvm_home;
  // The nvm symlink and version folders are searched only when nvm_home is set.
  if (!nvm_home.empty()) {
    if (std::string link = config->nvm_symlink; !link.empty()) {
      for (const char* name : {"node.exe", "node"}) {
        std::string p = platform::JoinPath(link, name);
        if (Exists(p)) return p;
      }
    }
    for (const auto& sub : SubFolders(nvm_home)) {
      for (const char* name : {"node.exe", "node"}) {
        std::string p = platform::JoinPath(platform::JoinPath(nvm_home, sub), name);
        if (Exists(p)) return p;
      }
    }
  }
  return "";
}

std::string ResolveEntryFromPackage(const std::string& shim) {
  // A trailing ".cmd" or ".bat" is removed, e.g. "openclaw.cmd" gives "openclaw", which is also
  // taken as the package folder's name.
  std::string command = platform::BaseName(shim);
  for (const char* ext : {".cmd", ".bat"}) {
    std::string e(ext);
    if (command.size() >= e.size() && command.compare(command.size() - e.size(), e.size(), e) == 0)
      command.resize(command.size() - e.size());
  }
  std::string bin_dir = platform::DirName(shim);
  if (platform::BaseName(bin_dir) != ".bin") return "";
  std::string modules = platform::DirName(bin_dir);
  // Candidates: node_modules/<command> first, then <command> inside each "@" scope folder in name
  // order.
  std::vector<std::string> packages = {platform::JoinPath(modules, command)};
  for (const auto& sub : SubFolders(modules)) {
    if (!sub.empty() && sub[0] == '@')
      packages.push_back(platform::JoinPath(platform::JoinPath(modules, sub), command));
  }
  for (const auto& pkg : packages) {
    if (std::string e = PackageEntry(pkg, command, nullptr); !e.empty()) return e;
  }
  return "";
}

NodeLaunch ResolveCmdToNode(const std::string& shim) {
  auto read = platform::ReadFile(shim);
  if (!read) return {};
  const std::string& text = *read;
  std::string dir = platform::DirName(shim);
  // Patterns in order of preference: a path relative to the shim's folder, a quoted path after
  // node, then an unquoted one; the node patterns ignore case.
  static const RE2 kDp0(R"re((?:%~dp0|%dp0%)[\\/]([^"*\r\n]*?\.js))re");
  static const RE2 kQuoted(R"re((?i)node(?:\.exe)?\s+"([^"]+\.js)")re");
  static const RE2 kBare(R"re((?i)node(?:\.exe)?\s+([^\s"]+\.js))re");
  std::string entry;
  for (const RE2* re : {&kDp0, &kQuoted, &kBare}) {
    re2::StringPiece input(text);
    std::string m;
    // Each match is tried in turn until one names an existing file relative to the shim's folder;
    // a pattern with no such match passes to the next.
    while (entry.empty() && RE2::FindAndConsume(&input, *re, &m)) {
      std::string p = JoinClean(dir, StripDp0(m));
      if (Exists(p)) entry = p;
    }
    if (!entry.empty()) break;
  }
  if (entry.empty()) entry = ResolveEntryFromPackage(shim);
  if (entry.empty()) return {};
  std::string node = FindNodeExe(dir);
  if (node.empty()) return {};
  return {true, node, entry};
}

NodeLaunch ResolveOpenClawNodeDirect() {
  std::vector<std::string> packages;
  // The npm folder under AppData is tried before ~/.npm-global, and skipped when AppData is
  // unknown.
  if (std::string appdata = platform::GetConfig()->app_data; !appdata.empty())
    packages.push_back(platform::JoinPath(appdata, "npm/node_modules/openclaw"));
  packages.push_back(platform::JoinPath(UserHomeDir(), ".npm-global/node_modules/openclaw"));
  for (const auto& pkg : packages) {
    bool bin_named = false;
    std::string entry = PackageEntry(pkg, "openclaw", &bin_named);
    if (entry.empty()) continue;
    // Node.js is looked for first in the entry script's own folder.
    std::string node = FindNodeExe(platform::DirName(entry));
    if (!node.empty()) return {true, node, entry};
  }
  return {};
}

FallbackCommand BuildFallbackCmd(const std::string& bin, const std::vector<std::string>& full_args,
                                 const std::string& message) {
  FallbackCommand out;
  std::string node = FindNodeExe(platform::DirName(bin));
  if (node.empty()) {
    core::StderrLine(core::Format("[%s] 警告: 未找到 node.exe，使用 cmd.exe 直接调用（长消息中的特殊字符可能被截断）",
                                  {LocalClockText()}));
    out.argv = full_args;  // run directly: no interpreter, every argument intact
    return out;
  }
  auto temp = platform::TempDir();
  // mkdtemp replaces XXXXXX in place, so tmpl becomes the new folder's path; when TempDir failed,
  // the short-circuit skips mkdtemp.
  std::string tmpl = platform::JoinPath(temp.ok() ? *temp : "", "mivocli-notify-XXXXXX");
  if (!temp.ok() || !::mkdtemp(tmpl.data())) {
    std::string why =
        !temp.ok() ? temp.error().message() : core::OSErrorText(std::error_code(errno, std::generic_category()));
    core::StderrLine(core::Format("[%s] 警告: 无法创建临时目录 (%v)，使用 cmd.exe 直接调用", {LocalClockText(), why}));
    out.argv = full_args;
    return out;
  }
  std::string msg_path = platform::JoinPath(tmpl, "message.txt");
  std::string js_path = platform::JoinPath(tmpl, "push.js");
  platform::WriteFile(msg_path, message, 0600);
  core::List args;
  // Index 0 is the program; "--message" and its value are dropped, e.g. {bin, "send", "--message",
  // "hi", "--to", "x"} gives ["send", "--to", "x"], and push.js appends "--message" with the
  // file's text.
  for (size_t i = 1; i < full_args.size(); ++i) {
    if (full_args[i] == "--message" && i + 1 < full_args.size()) {
      ++i;
      continue;
    }
    args.push_back(full_args[i]);
  }
  auto slashes = [](std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
  };
  // Paths go in as JSON string literals, so no character of them can end
  // the literal.
  std::string js =
      "const fs = require(\"fs\");\n"
      "const { spawnSync } = require(\"child_process\");\n"
      "const msg = fs.readFileSync(" +
      core::QuoteJSON(slashes(msg_path)) +
      ", \"utf8\");\n"
      "const args = " +
      core::MarshalJSON(core::Value(std::move(args))) +
      ";\n"
      "args.push(\"--message\", msg);\n"
      "const r = spawnSync(" +
      core::QuoteJSON(slashes(bin)) +
      ", args, { stdio: \"inherit\" });\n"
      "if (r.error || r.status !== 0) process.exit(typeof r.status === \"number\" ? r.status : 1);\n";
  // The script exits with the child's status, or 1 when spawning failed or no numeric status came
  // back.
  platform::WriteFile(js_path, js, 0600);
  core::StderrLine(core::Format("[%s] 使用 node.js 包装脚本绕过 cmd.exe 参数限制", {LocalClockText()}));
  out.argv = {node, js_path};
  // temp_dir is set only on this path, so it stays empty on both direct-run fallbacks.
  out.temp_dir = tmpl;
  return out;
}

}  // namespace notices
