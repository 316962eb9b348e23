// The .env file: reading and writing single keys, and where the file is.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "core/format.h"
#include "core/os_error.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "token/token.h"

namespace token {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;  // an empty file has no lines at all
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

bool IsBlankOrComment(const std::string& line) {
  std::string t = core::TrimSpace(line);
  return t.empty() || t[0] == '#';
}

// The raw value text of an assignment of `key` on this line, if it is one.
std::optional<std::string> AssignmentOf(const std::string& line, const std::string& key) {
  std::string t = core::TrimSpace(line);
  if (t.empty() || t[0] == '#') return std::nullopt;
  if (t.rfind("export ", 0) == 0) t = core::TrimSpace(std::string_view(t).substr(7));
  for (const std::string& lead : {key + "=", key + " ="}) {
    if (t.rfind(lead, 0) == 0) return t.substr(lead.size());
  }
  return std::nullopt;
}

std::string DecodeValue(const std::string& raw) {
  std::string v = core::TrimSpace(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    v = v.substr(1, v.size() - 2);
    v = ReplaceAll(v, "\\\\", "\\");
    v = ReplaceAll(v, "\\\"", "\"");
  } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    v = v.substr(1, v.size() - 2);
  }
  return core::TrimSpace(v);
}

std::string AbsPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return platform::CleanPath(path);
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return path;
  return platform::CleanPath(std::string(buf) + "/" + path);
}

}  // namespace

std::string ReadDotenvKey(const std::string& path, const std::string& key) {
  auto text = platform::ReadFile(path);
  if (!text) return "";
  for (const std::string& line : SplitLines(*text)) {
    if (auto raw = AssignmentOf(line, key)) return DecodeValue(*raw);
  }
  return "";
}

core::Error WriteDotenvKey(const std::string& path, const std::string& key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos) {
    return core::Error::Plain("值不能包含换行符");
  }
  std::string escaped = ReplaceAll(value, "\\", "\\\\");
  escaped = ReplaceAll(escaped, "\"", "\\\"");
  const std::string new_line = key + "=\"" + escaped + "\"";

  // The file holds a credential: its folder is private to the user.
  const std::string dir = platform::DirName(path);
  if (core::Error cause = platform::MkdirAll(dir, 0700))
    return core::Error::Wrap("创建目录 " + dir + " 失败: " + cause.message(), cause);

  // A missing file starts empty; one that exists but cannot be read is left
  // alone, or its other keys would be lost with the rewrite.
  auto existing = platform::ReadFile(path);
  if (!existing) {
    if (!core::IsNotExist(existing.error())) return core::Wrapf("读取 " + path + " 失败: %w", existing.error());
    existing = std::string();
  }
  std::vector<std::string> out;
  bool replaced = false;
  for (const std::string& line : SplitLines(*existing)) {
    if (IsBlankOrComment(line) || !AssignmentOf(line, key)) {
      out.push_back(line);
    } else if (!replaced) {
      out.push_back(new_line);
      replaced = true;
    }
    // Later assignments of the key are dropped.
  }
  if (!replaced) {
    if (!out.empty() && !core::TrimSpace(out.back()).empty()) out.emplace_back();
    std::string joined;
    for (const auto& l : out) joined += l + "\n";
    if (joined.find(kDotenvHeader) == std::string::npos) out.emplace_back(kDotenvHeader);
    out.push_back(new_line);
  }
  std::string content;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) content += "\n";
    content += out[i];
  }
  if (content.empty() || content.back() != '\n') content += "\n";

  // Always 0600 (also when an older file had wider permissions), and
  // replaced whole so a failed write cannot leave half a file.
  return platform::WriteFileAtomic(path, content, 0600);
}

std::string GetDotenvPath() {
  std::string env = core::TrimSpace(platform::GetConfig()->dotenv);
  const std::string home = platform::HomeDir();
  if (!env.empty()) {
    if (env[0] == '~') env = platform::JoinPath(home, env.substr(1));
    return AbsPath(env);
  }
  const std::string own = platform::JoinPath(platform::JoinPath(home, ".mivocli"), ".env");
  if (!platform::FileExists(own)) {
    const std::string openclaw = platform::JoinPath(platform::JoinPath(home, ".openclaw"), ".env");
    if (platform::FileExists(openclaw)) return openclaw;
  }
  return own;
}

std::string GetWriteDotenvPath() {
  return platform::JoinPath(platform::JoinPath(platform::HomeDir(), ".mivocli"), ".env");
}

std::string ReadTokenFromDotenv() { return ReadDotenvKey(GetDotenvPath(), kDotenvTokenKey); }

core::Error WriteDotenvToken(const std::string& token) {
  return WriteDotenvKey(GetWriteDotenvPath(), kDotenvTokenKey, token);
}

}  // namespace token
