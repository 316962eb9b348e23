// The shell script of a push command template. The notice text never
// becomes part of the script: it reaches the shell in an environment
// variable of the child, and each "{message}" of the template turns into a
// reference to that variable written for the quoting in force at that
// place (push/read.cpp), so that the text is one literal piece of data
// wherever the user put the placeholder. A variable, unlike the positional
// parameters, is the same inside shell functions. The template is then
// judged (push/judge.cpp): one that could hand the text to code is refused.
#include <string>
#include <string_view>

#include "notices/internal.h"
#include "notices/push/read.h"

namespace notices {
namespace {

using push::kPlaceholder;
using push::kQuotedRef;
static_assert(push::kBareRef.substr(2, push::kBareRef.size() - 3) == kPushTextVariable);

constexpr const char* kAppendAfterHereDoc = "模板以 here-document 结尾，无法在末尾追加 --message";
constexpr const char* kOnlyInComment = "{message} 只出现在注释中";
constexpr const char* kNoSimpleEnd = "模板不以可追加参数的普通命令结尾，无法在末尾追加 --message";
constexpr const char* kDollarMessage = "${message} 会被 shell 当作变量 message 读取（得到空值），占位符是 {message}";

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Words that cannot take the added "--message <text>": reserved words
// closing or opening a compound command, and built-ins that ignore their
// arguments or read them as settings (those reading code are judged).
bool TakesNoArgument(std::string_view w) {
  for (std::string_view n :
       {"if",     "then",     "else",     "elif",  "fi",    "do",      "done",  "case",     "esac",   "while",
        "until",  "for",      "in",       "{",     "}",     "!",       "[[",    "function", "select", "exit",
        "return", "break",    "continue", "shift", "wait",  "true",    "false", ":",        "set",    "unset",
        "export", "readonly", "local",    "cd",    "umask", "unalias", ".",     "source",   "read",   "getopts",
        "hash",   "type",     "ulimit",   "times", "jobs",  "fg",      "bg",    "kill"})
    if (w == n) return true;
  return false;
}

// The last command of a script (from `at`) is a plain simple command that
// takes one more argument: a command word (after any NAME=value) that is
// neither reserved nor a built-in of the kind above nor a function of the
// script, and no redirection operator waiting for its word at the end.
bool EndsInSimpleCommand(std::string_view script, size_t at) {
  if (script.empty() || script.back() == '<' || script.back() == '>') return false;
  std::string_view rest = script.substr(std::min(at, script.size()));
  for (;;) {
    while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
    size_t n = 0;
    while (n < rest.size() && !Blank(rest[n])) ++n;
    const std::string_view word = rest.substr(0, n);
    if (word.empty() || std::string_view("\n;&|<>()").find(word.front()) != std::string_view::npos ||
        word.find_first_of("<>") != std::string_view::npos)
      return false;
    if (push::StartsWithAssignment(word)) {
      rest.remove_prefix(n);
      continue;
    }
    if (TakesNoArgument(word)) return false;
    // A function of the script may drop its arguments.
    for (size_t f = script.find(word); f != std::string_view::npos; f = script.find(word, f + 1)) {
      size_t k = f + word.size();
      while (k < script.size() && Blank(script[k])) ++k;
      if (k < script.size() && script[k] == '(') return false;
    }
    return true;
  }
}

core::Error Refused(const std::string& why) {
  return core::Error::Plain("推送命令模板无法安全放入通知文本（" + why + "）");
}

// The script read again and judged.
core::Result<std::string> Judged(const push::Reading& read, std::string script) {
  if (auto why = push::Judge(read); !why.empty()) return Refused(why);
  return script;
}

}  // namespace

core::Result<std::string> PushScript(const std::string& command_template) {
  if (command_template.find("${message}") != std::string::npos) return Refused(kDollarMessage);
  const bool placed = command_template.find(kPlaceholder) != std::string::npos;
  // Without a placeholder the text follows "--message" at the end of the
  // last command, ahead of a comment that closes the template.
  std::string_view tmpl = command_template;
  if (!placed)
    while (!tmpl.empty() && (Blank(tmpl.back()) || tmpl.back() == '\n')) tmpl.remove_suffix(1);
  auto read = push::ReadTemplate(tmpl);
  if (!read.ok()) return Refused(read.error().message());
  if (placed && !read->placed) return Refused(kOnlyInComment);
  if (placed) return Judged(*read, read->script);
  std::string s = std::move(read->script);
  std::string comment;
  if (read->trailing_comment != std::string::npos) {
    comment = " " + s.substr(read->trailing_comment);
    s.erase(read->trailing_comment);
  }
  while (!s.empty() && (Blank(s.back()) || s.back() == '\n')) s.pop_back();
  if (read->ends_in_here_doc || (read->here_doc_end != std::string::npos && s.size() <= read->here_doc_end))
    return Refused(kAppendAfterHereDoc);
  if (!EndsInSimpleCommand(s, read->last_command)) return Refused(kNoSimpleEnd);
  s.append(" --message ").append(kQuotedRef).append(comment);
  // The added argument is judged where it stands, as the text.
  auto appended = push::ReadTemplate(s);
  if (!appended.ok()) return Refused(appended.error().message());
  return Judged(*appended, std::move(s));
}

}  // namespace notices
