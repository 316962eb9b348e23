// The shell script of a push command template. The notice text never
// becomes part of the script: it reaches the shell in an environment
// variable of the child, and each "{message}" of the template turns into a
// reference to that variable written for the quoting in force at that
// place, so that the text is one literal piece of data wherever the user
// put the placeholder (bare, inside quotes, inside a word, several times,
// in a function, a subshell or a here-document). A variable, unlike the
// positional parameters, is the same inside shell functions.
//
// The scanner knows a deliberately small part of the shell language and
// reads it as /bin/sh does; a form it cannot read for certain (or one
// whose meaning differs between shells) makes it refuse the template
// rather than run it with the text misplaced. A placeholder handed to a
// second interpreter (sh -c, eval, ssh...) is refused too: that one would
// read the text as code.
#include <string>
#include <string_view>
#include <vector>

#include "notices/internal.h"

namespace notices {
namespace {

constexpr std::string_view kPlaceholder = "{message}";
// The reference where the shell splits and globs words, and where it does
// not (inside double quotes and here-documents).
constexpr std::string_view kBareRef = "${MIVOCLI_NOTICE_TEXT}";
constexpr std::string_view kQuotedRef = "\"${MIVOCLI_NOTICE_TEXT}\"";
static_assert(kBareRef.substr(2, kBareRef.size() - 3) == kPushTextVariable);

constexpr const char* kUnbalanced = "引号、括号或 case…esac 未闭合";
constexpr const char* kHereDocSubstitution = "here-document 中命令替换或 ${…} 内的 {message}";
constexpr const char* kHereDocDelimiter = "带引号的 here-document 结束标记只能由字母、数字、_、.、- 组成";
constexpr const char* kHereDocJoin = "here-document 中以反斜杠结尾的行";
constexpr const char* kHereDocLine = "here-document 所在行的引号、替换或括号跨行";
constexpr const char* kInBacktickHereDoc = "反引号中的 here-document";
constexpr const char* kInBacktick = "反引号中的反斜杠、嵌套反引号或注释";
constexpr const char* kAppendAfterHereDoc = "模板以 here-document 结尾，无法在末尾追加 --message";
constexpr const char* kContinuation = "词中间的续行（行末反斜杠）";
constexpr const char* kDollarQuote = "$'…' 引号（各 shell 含义不同）";
constexpr const char* kHereString = "<<< 输入";
constexpr const char* kPattern = "算术、模式（${…#…} 等）或不在双引号中的命令替换里的 {message}";
constexpr const char* kSecondInterpreter =
    "{message} 会交给第二个解释器执行（sh、bash、dash、zsh、ksh 的 -c，eval、trap、alias、ssh、su -c，"
    "或送入它们的 here-document、管道）";
constexpr const char* kCommandName = "{message} 处于命令名的位置";
constexpr const char* kOnlyInComment = "{message} 只出现在注释中";
constexpr const char* kNoSimpleEnd = "模板不以可追加参数的普通命令结尾，无法在末尾追加 --message";

enum class Frame {
  Plain,     // top level
  Double,    // "..."
  Sub,       // $( ... )
  Backtick,  // ` ... `
  Brace,     // ${ ... } outside double quotes
  DBrace,    // ${ ... } inside double quotes
  Case,      // case ... esac outside quotes
  Arith,     // $(( ... ))
};

struct Open {
  Frame frame;
  int depth = 0;        // open parentheses inside it
  bool text_ok = true;  // ${...}: a default value, where the text is data;
                        // $(...), `...`: the result is not split into words
};

// How a here-document body is written out.
enum class Body {
  Expand,    // unquoted delimiter: the shell expands $, ` and \ in it
  Literal,   // quoted delimiter, rewritten unquoted with $, ` and \ escaped
  Verbatim,  // quoted delimiter kept as it is: no placeholder may be inside
};

struct HereDoc {
  std::string delimiter;
  bool strip_tabs = false;
  Body body = Body::Expand;
  size_t level = 0;             // frames open at the operator
  bool to_interpreter = false;  // its command is a shell, eval, ssh...
};

// The simple command being read in one list of commands (the top level,
// $(...), `...`).
struct Command {
  bool interpreter = false;  // one of its words names a second interpreter
  bool after_pipe = false;   // it reads the output of an earlier command
  bool naming = false;       // the word being read names the command to run
  bool named = false;        // a word of it named the command (assignments
                             // and redirections before the name do not)
};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool WordEnd(char c) {
  return Blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
bool Separator(char c) { return c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')'; }
bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool PlainDelimiter(std::string_view d) {
  if (d.empty()) return false;
  for (char c : d)
    if (!NameChar(c) && c != '.' && c != '-') return false;
  return true;
}

// A NAME=... word, which sets a variable for the command after it.
bool StartsWithAssignment(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && NameChar(s[k])) ++k;
  return k > 0 && k < s.size() && s[k] == '=' && !(s[0] >= '0' && s[0] <= '9');
}

// A word that makes a command read its arguments (or its input) as code.
bool Interpreter(std::string_view word) {
  std::string w;
  for (char c : word)
    if (c != '\'' && c != '"' && c != '\\') w += c;
  if (size_t slash = w.rfind('/'); slash != std::string::npos) w.erase(0, slash + 1);
  if (w.ends_with("SHELL") || w.ends_with("SHELL}")) return true;
  for (std::string_view n :
       {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "busybox", "eval", "trap", "alias", "ssh", "su"})
    if (w == n) return true;
  return false;
}

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  core::Result<std::string> Run() {
    while (i_ < t_.size() && error_.empty()) Step();
    if (error_.empty() && stack_.empty()) EndWord();
    if (error_.empty() && !stack_.empty()) error_ = kUnbalanced;
    if (!error_.empty()) return core::Error::Plain(error_);
    return out_;
  }

  // Whether a placeholder was put in the script (not in a comment).
  bool placed() const { return placed_; }
  // Where a comment on the last line of the template begins in the output
  // (npos: none), and whether the template ends inside a here-document.
  size_t trailing_comment() const { return trailing_comment_; }
  bool ends_in_here_doc() const { return ends_in_here_doc_ || !pending_.empty(); }
  // The end in the output of the last here-document's delimiter line.
  size_t here_doc_end() const { return here_doc_end_; }
  // Where the last command of the top level begins in the output, and
  // whether it hands its arguments to a second interpreter.
  size_t last_command() const { return last_command_; }
  bool last_is_interpreter() const { return commands_.back().interpreter; }

 private:
  void Fail(const char* why) {
    if (error_.empty()) error_ = why;
  }
  Frame Top() const { return stack_.empty() ? Frame::Plain : stack_.back().frame; }
  // No word splitting here: the reference goes without quotes.
  bool Quoted() const { return Top() == Frame::Double || Top() == Frame::DBrace || Top() == Frame::Arith; }
  // A frame where the shell reads commands (not quoted, not a ${...} word).
  bool CommandFrame() const { return Top() == Frame::Plain || Top() == Frame::Sub || Top() == Frame::Case; }
  bool InCommands() const { return CommandFrame() || Top() == Frame::Backtick; }
  bool InBacktick() const {
    for (const auto& o : stack_)
      if (o.frame == Frame::Backtick) return true;
    return false;
  }
  bool At(std::string_view s) const { return t_.substr(i_, s.size()) == s; }
  void Copy(size_t n = 1) {
    out_.append(t_.substr(i_, n));
    i_ += n;
  }
  void Push(Frame f, size_t n) {
    Open o{f};
    if (f == Frame::Brace || f == Frame::DBrace) o.text_ok = DefaultValue(i_ + n);
    if (f == Frame::Sub || f == Frame::Backtick) o.text_ok = Quoted();
    stack_.push_back(o);
    if (f == Frame::Sub || f == Frame::Backtick) commands_.emplace_back();
    Copy(n);
  }
  void Pop(size_t n = 1) {
    const Frame f = Top();
    if (f == Frame::Sub || f == Frame::Backtick) {
      EndWord();
      commands_.pop_back();
    }
    stack_.pop_back();
    for (const auto& h : pending_)
      if (h.level > stack_.size()) Fail(kHereDocLine);
    Copy(n);
    if (f == Frame::Sub || f == Frame::Arith) glued_ = out_.size();
  }
  // ${name:-word} and the like, whose word is plain data; a pattern
  // (${name#word}...) or anything else is not a place for the text.
  bool DefaultValue(size_t at) const {
    size_t k = at;
    if (k < t_.size() && NameChar(t_[k]))
      while (k < t_.size() && NameChar(t_[k])) ++k;
    else if (k < t_.size() && std::string_view("@*#?$!-").find(t_[k]) != std::string_view::npos)
      ++k;
    else
      return false;
    if (k < t_.size() && t_[k] == ':') ++k;
    return k < t_.size() && (t_[k] == '-' || t_[k] == '+' || t_[k] == '=' || t_[k] == '?');
  }
  bool AtWordStart() const {
    if (out_.empty()) return true;
    if (out_.size() == glued_) return false;  // an escaped character or the end of $(...)
    return WordEnd(out_.back());
  }
  // The word `w` stands here as a whole word.
  bool AtWord(std::string_view w) const {
    return AtWordStart() && At(w) && (i_ + w.size() == t_.size() || WordEnd(t_[i_ + w.size()]));
  }
  // At the place of a command's first word: after an operator, a line
  // break, the start of a command substitution or a reserved word.
  bool AtCommandStart() const {
    size_t e = out_.size();
    while (e > 0 && Blank(out_[e - 1])) --e;
    if (e == 0) return true;
    const char c = out_[e - 1];
    if (e == glued_) return false;
    if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n') return true;
    size_t b = e;
    while (b > 0 && !WordEnd(out_[b - 1])) --b;
    const std::string_view word = std::string_view(out_).substr(b, e - b);
    for (std::string_view r : {"then", "do", "else", "elif", "if", "while", "until", "{", "!"})
      if (word == r) return true;
    return false;
  }

  void Step() {
    const char c = t_[i_];
    // Once a word (a backslash vanishing before "{message}" leaves the
    // output where the word began).
    if (InCommands() && AtWordStart() && !WordEnd(c) && c != '#' && out_.size() != word_start_) {
      word_start_ = out_.size();
      WordStarts();
    }
    if (At(kPlaceholder)) return Placeholder();
    if (c == '\\') return Backslash();
    // In the shell an unescaped backquote ends the backquotes around it
    // whatever stands between.
    if (c == '`' && Top() != Frame::Backtick && InBacktick()) return Fail(kInBacktick);
    if (Top() == Frame::Double) {
      if (c == '"') return Pop();
      return Expansion(c);
    }
    if (At("$'") && Top() != Frame::DBrace) return Fail(kDollarQuote);
    if (c == '\'' && Top() != Frame::DBrace) return SingleQuoted();
    if (c == '"') return Push(Frame::Double, 1);
    if (c == '`' && Top() == Frame::Backtick) return Pop();
    if (c == '#' && Top() != Frame::Brace && Top() != Frame::DBrace && AtWordStart()) return Comment();
    if (InCommands() && WordEnd(c)) {
      EndWord();
      // The & of 2>&1 and the | of >| belong to the redirection.
      const bool redirection = (c == '&' || c == '|') && !out_.empty() && (out_.back() == '<' || out_.back() == '>');
      if (Separator(c) && !redirection) EndCommand(c);
    }
    if (c == '\n') return Newline();
    if (Top() == Frame::Arith) return Arithmetic(c);
    if (At("<<<")) return Fail(kHereString);
    if (At("<<") && (CommandFrame() || Top() == Frame::Backtick)) return HereDocOperator();
    if (CommandFrame() && AtWord("case") && AtCommandStart()) return Push(Frame::Case, 4);
    if (Top() == Frame::Case && AtWord("esac") && AtCommandStart()) return Pop(4);
    if ((Top() == Frame::Sub || Top() == Frame::Case) && c == '(') {
      ++stack_.back().depth;
      return Copy();
    }
    if ((Top() == Frame::Sub || Top() == Frame::Case) && c == ')') {
      if (stack_.back().depth > 0) {
        --stack_.back().depth;
        return Copy();
      }
      if (Top() == Frame::Sub) return Pop();
      return Copy();  // the end of a case pattern
    }
    if ((Top() == Frame::Brace || Top() == Frame::DBrace) && c == '}') return Pop();
    Expansion(c);
  }

  // A word begins in a list of commands: it names the command to run when
  // it is the first word of one, or follows only assignments (NAME=...)
  // and redirections there ("X=1 >log {message}" runs the text).
  void WordStarts() {
    Command& cmd = commands_.back();
    cmd.naming = false;
    if (RedirectionTarget() || IoNumber()) return;
    if (AtCommandStart())
      cmd.named = false;  // after an operator or a reserved word
    else if (cmd.named)
      return;
    cmd.naming = !StartsWithAssignment(t_.substr(i_));
    cmd.named = cmd.named || cmd.naming;
  }
  // The word after < or > (or >& and the like): the redirection's target.
  bool RedirectionTarget() const {
    size_t e = out_.size();
    while (e > 0 && Blank(out_[e - 1])) --e;
    if (e > 0 && (out_[e - 1] == '&' || out_[e - 1] == '|') && e > 1) --e;
    return e > 0 && (out_[e - 1] == '<' || out_[e - 1] == '>');
  }
  // The digits of 2>file, which name a file descriptor.
  bool IoNumber() const {
    size_t k = i_;
    while (k < t_.size() && t_[k] >= '0' && t_[k] <= '9') ++k;
    return k > i_ && k < t_.size() && (t_[k] == '<' || t_[k] == '>');
  }

  // The text goes in here; refused where a second interpreter (in this
  // command or one around it) would read it.
  void Placed() {
    for (const auto& o : stack_)
      if (o.frame == Frame::Arith || !o.text_ok) return Fail(kPattern);
    // In the name of this command, or in a substitution inside the name
    // of one around it.
    for (const auto& cmd : commands_)
      if (cmd.naming) return Fail(kCommandName);
    placed_ = true;
    if (pipe_to_interpreter_) Fail(kSecondInterpreter);
    for (const auto& cmd : commands_)
      if (cmd.interpreter) Fail(kSecondInterpreter);
  }

  void Placeholder() {
    Placed();
    out_ += Quoted() ? kBareRef : kQuotedRef;
    i_ += kPlaceholder.size();
  }

  // The word just read (ended by a blank or an operator) in a list of
  // commands: a shell, eval, ssh... makes its command an interpreter.
  void EndWord() {
    if (out_.size() == comment_end_) return;
    size_t b = out_.size();
    while (b > 0 && !WordEnd(out_[b - 1])) --b;
    if (!Interpreter(std::string_view(out_).substr(b))) return;
    Command& cmd = commands_.back();
    cmd.interpreter = true;
    if (cmd.after_pipe) {
      pipe_to_interpreter_ = true;
      if (placed_) Fail(kSecondInterpreter);
    }
  }

  // The end of a simple command at an operator or a line break.
  void EndCommand(char c) {
    Command& cmd = commands_.back();
    for (size_t k = tagged_; k < pending_.size(); ++k) pending_[k].to_interpreter = cmd.interpreter;
    tagged_ = pending_.size();
    cmd.interpreter = cmd.naming = cmd.named = false;
    const bool pipe = c == '|' && !At("||") && (out_.empty() || out_.back() != '|');
    // A line that ends in | goes on in the next one (a comment between).
    size_t e = out_.size() == comment_end_ ? comment_start_ : out_.size();
    while (e > 0 && Blank(out_[e - 1])) --e;
    const bool piped_on = c == '\n' && e > 0 && out_[e - 1] == '|' && (e < 2 || out_[e - 2] != '|');
    if (piped_on) return;
    if (pipe)
      cmd.after_pipe = true;
    else if (c != '(' && c != ')')
      cmd.after_pipe = false;
    if (stack_.empty()) last_command_ = out_.size() + 1;
  }

  void Comment() {
    comment_start_ = out_.size();
    if (stack_.empty()) trailing_comment_ = out_.size();
    while (i_ < t_.size() && t_[i_] != '\n' && error_.empty()) {
      if (t_[i_] == '`' && InBacktick()) Fail(kInBacktick);
      Copy();
    }
    comment_end_ = out_.size();
  }

  // `...`, $( ... ) and ${ ... }, which nest in every frame.
  void Expansion(char c) {
    if (c == '`') return Push(Frame::Backtick, 1);
    if (At("$((")) return Push(Frame::Arith, 3);
    if (At("$(")) return Push(Frame::Sub, 2);
    if (At("${")) return Push(Quoted() ? Frame::DBrace : Frame::Brace, 2);
    Copy();
  }

  // Parentheses nest until the closing "))".
  void Arithmetic(char c) {
    if (c == '(') {
      ++stack_.back().depth;
      return Copy();
    }
    if (c == ')' && stack_.back().depth > 0) {
      --stack_.back().depth;
      return Copy();
    }
    if (At("))")) return Pop(2);
    Expansion(c);
  }

  // A backslash before the placeholder keeps the meaning it has before a
  // "{": it vanishes outside double quotes and stays inside them. A line
  // continuation goes (the shell removes it) where it stands between
  // words, or inside quotes where no two characters join into syntax.
  void Backslash() {
    if (InBacktick()) return Fail(kInBacktick);  // backquotes take a second round of backslashes
    if (t_.substr(i_ + 1, kPlaceholder.size()) == kPlaceholder) {
      if (Quoted()) out_ += "\\\\";
      ++i_;
      return;
    }
    if (i_ + 1 >= t_.size()) return Fail(kUnbalanced);
    if (t_[i_ + 1] == '\n') {
      const char before = out_.empty() ? '\n' : out_.back();
      const bool between = out_.empty() || (out_.size() != glued_ && (Blank(before) || before == '\n'));
      if (InCommands() ? !between : before == '$') return Fail(kContinuation);
      i_ += 2;
      return;
    }
    Copy(2);
    glued_ = out_.size();
  }

  // '...': the placeholder closes the quotes, puts the quoted reference
  // and opens them again.
  void SingleQuoted() {
    Copy();
    while (i_ < t_.size() && t_[i_] != '\'' && error_.empty()) {
      if (At(kPlaceholder)) {
        Placed();
        out_ += "'";
        out_ += kQuotedRef;
        out_ += "'";
        i_ += kPlaceholder.size();
      } else {
        if (t_[i_] == '`' && InBacktick()) Fail(kInBacktick);
        Copy();
      }
    }
    if (i_ < t_.size())
      Copy();
    else
      Fail(kUnbalanced);
  }

  // A line break: the bodies of the here-documents opened on this line
  // follow it, when it ends the line of the command that opened them.
  void Newline() {
    Copy();
    if (stack_.empty()) trailing_comment_ = std::string::npos;
    if (!pending_.empty()) {
      for (const auto& h : pending_)
        if (h.level != stack_.size()) return Fail(kHereDocLine);
      for (size_t k = 0; k < pending_.size() && error_.empty(); ++k) HereDocBody(pending_[k]);
      pending_.clear();
      tagged_ = 0;
    }
    if (stack_.empty()) last_command_ = out_.size();
  }

  // << or <<- and the delimiter word, whose quoting decides whether the
  // body is expanded.
  void HereDocOperator() {
    if (Top() == Frame::Backtick) return Fail(kInBacktickHereDoc);
    HereDoc h;
    h.level = stack_.size();
    Copy(2);
    if (i_ < t_.size() && t_[i_] == '-') {
      h.strip_tabs = true;
      Copy();
    }
    while (i_ < t_.size() && Blank(t_[i_])) Copy();
    const size_t start = i_;
    bool quoted = false;
    while (i_ < t_.size() && !WordEnd(t_[i_])) {
      if (At(kPlaceholder)) return Fail("here-document 结束标记中的 {message}");
      const char c = t_[i_++];
      if (c == '\\' && i_ < t_.size()) {
        if (t_[i_] == '\n') return Fail(kContinuation);
        quoted = true;
        h.delimiter += t_[i_++];
      } else if (c == '\'' || c == '"') {
        quoted = true;
        while (i_ < t_.size() && t_[i_] != c) {
          if (c == '"' && t_[i_] == '\\' && i_ + 1 < t_.size()) ++i_;
          h.delimiter += t_[i_++];
        }
        if (i_ == t_.size()) return Fail(kUnbalanced);
        ++i_;
      } else if (c == '$' || c == '`') {
        return Fail(kHereDocDelimiter);
      } else {
        h.delimiter += c;
      }
    }
    if (i_ == start) return Fail(kUnbalanced);
    if (!quoted) {
      out_.append(t_.substr(start, i_ - start));
    } else if (PlainDelimiter(h.delimiter)) {
      h.body = Body::Literal;
      out_ += h.delimiter;
    } else {
      h.body = Body::Verbatim;
      out_.append(t_.substr(start, i_ - start));
    }
    pending_.push_back(std::move(h));
  }

  // The body lines up to the delimiter line (or the end of the template).
  void HereDocBody(const HereDoc& h) {
    std::string body;
    for (;;) {
      if (i_ >= t_.size()) {
        ends_in_here_doc_ = true;
        break;
      }
      size_t nl = t_.find('\n', i_);
      std::string_view line = t_.substr(i_, nl == std::string_view::npos ? std::string_view::npos : nl - i_);
      std::string_view bare = line;
      if (h.strip_tabs)
        while (!bare.empty() && bare.front() == '\t') bare.remove_prefix(1);
      if (bare == h.delimiter) {
        WriteBody(h, body);
        Copy(line.size() + (nl == std::string_view::npos ? 0 : 1));
        here_doc_end_ = out_.size();
        return;
      }
      // The shell joins such a line with the next one before it looks
      // for the delimiter.
      if (h.body == Body::Expand && line.ends_with('\\')) return Fail(kHereDocJoin);
      body.append(line);
      if (nl != std::string_view::npos) body += '\n';
      i_ += line.size() + (nl == std::string_view::npos ? 0 : 1);
    }
    WriteBody(h, body);
  }

  void WriteBody(const HereDoc& h, std::string_view body) {
    if (body.find(kPlaceholder) != std::string_view::npos) {
      if (h.to_interpreter) return Fail(kSecondInterpreter);
      if (h.body == Body::Verbatim) return Fail(kHereDocDelimiter);
      Placed();
    }
    if (h.body == Body::Verbatim) {
      out_.append(body);
      return;
    }
    if (h.body == Body::Literal) {
      for (size_t k = 0; k < body.size();) {
        if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
          out_ += kBareRef;
          k += kPlaceholder.size();
          continue;
        }
        if (body[k] == '$' || body[k] == '`' || body[k] == '\\') out_ += '\\';
        out_ += body[k++];
      }
      return;
    }
    // An expanded body: quotes are plain characters here, but inside a
    // command substitution the shell reads commands again, so a
    // placeholder there, or after quotes there, has no safe place; nor
    // has it inside ${...}, which may be a pattern.
    int depth = 0, braces = 0;
    bool in_backtick = false, unsure = false;
    for (size_t k = 0; k < body.size();) {
      if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
        if (depth > 0 || braces > 0 || in_backtick || unsure) return Fail(kHereDocSubstitution);
        out_ += kBareRef;
        k += kPlaceholder.size();
        continue;
      }
      const char c = body[k];
      if (c == '\\' && body.substr(k + 1, kPlaceholder.size()) == kPlaceholder) {
        out_ += "\\\\";
        ++k;
        continue;
      }
      if (c == '\\' && k + 1 < body.size()) {
        out_.append(body.substr(k, 2));
        k += 2;
        continue;
      }
      if (body.substr(k, 2) == "$(" || body.substr(k, 2) == "${") {
        ++(body[k + 1] == '(' ? depth : braces);
        out_.append(body.substr(k, 2));
        k += 2;
        continue;
      }
      if (c == '`')
        in_backtick = !in_backtick;
      else if (depth > 0 && c == '(')
        ++depth;
      else if (depth > 0 && c == ')')
        --depth;
      else if (braces > 0 && c == '}')
        --braces;
      else if ((depth > 0 || in_backtick || braces > 0) && (c == '\'' || c == '"' || c == '#'))
        unsure = true;
      out_ += c;
      ++k;
    }
  }

  std::string_view t_;
  size_t i_ = 0;
  std::string out_;
  std::string error_;
  std::vector<Open> stack_;
  std::vector<Command> commands_ = {Command{}};  // one per list of commands open
  std::vector<HereDoc> pending_;                 // opened on the current line
  size_t tagged_ = 0;                            // pending_ whose command has ended
  size_t trailing_comment_ = std::string::npos;
  size_t here_doc_end_ = std::string::npos;
  size_t last_command_ = 0;
  size_t glued_ = std::string::npos;       // end of a character that cannot end a word
  size_t word_start_ = std::string::npos;  // where the last word read in commands began
  size_t comment_start_ = 0, comment_end_ = std::string::npos;
  bool ends_in_here_doc_ = false;
  bool placed_ = false;
  bool pipe_to_interpreter_ = false;
};

// Words that cannot take the added "--message <text>" as data: reserved
// words closing or opening a compound command, and built-ins that ignore
// their arguments or read them as code or settings.
bool TakesNoArgument(std::string_view w) {
  for (std::string_view n :
       {"if",       "then",   "else",  "elif", "fi",    "do",      "done",     "case",   "esac",   "while",    "until",
        "for",      "in",     "{",     "}",    "!",     "[[",      "function", "select", "exit",   "return",   "break",
        "continue", "shift",  "wait",  "true", "false", ":",       "set",      "unset",  "export", "readonly", "local",
        "cd",       "umask",  "trap",  "eval", "alias", "unalias", ".",        "source", "read",   "getopts",  "hash",
        "type",     "ulimit", "times", "jobs", "fg",    "bg",      "kill"})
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
    if (word.empty() || WordEnd(word.front()) || word.find_first_of("<>") != std::string_view::npos) return false;
    if (StartsWithAssignment(word)) {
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

}  // namespace

core::Result<std::string> PushScript(const std::string& command_template) {
  const bool placed = command_template.find(kPlaceholder) != std::string::npos;
  // Without a placeholder the text follows "--message" at the end of the
  // last command, ahead of a comment that closes the template.
  std::string_view tmpl = command_template;
  if (!placed)
    while (!tmpl.empty() && (Blank(tmpl.back()) || tmpl.back() == '\n')) tmpl.remove_suffix(1);
  Scanner scanner(tmpl);
  auto script = scanner.Run();
  if (!script.ok()) return Refused(script.error().message());
  if (placed && !scanner.placed()) return Refused(kOnlyInComment);
  if (placed) return script;
  std::string s = std::move(*script);
  std::string comment;
  if (scanner.trailing_comment() != std::string::npos) {
    comment = " " + s.substr(scanner.trailing_comment());
    s.erase(scanner.trailing_comment());
  }
  while (!s.empty() && (Blank(s.back()) || s.back() == '\n')) s.pop_back();
  if (scanner.ends_in_here_doc() || (scanner.here_doc_end() != std::string::npos && s.size() <= scanner.here_doc_end()))
    return Refused(kAppendAfterHereDoc);
  if (scanner.last_is_interpreter()) return Refused(kSecondInterpreter);
  if (!EndsInSimpleCommand(s, scanner.last_command())) return Refused(kNoSimpleEnd);
  return s.append(" --message ").append(kQuotedRef).append(comment);
}

}  // namespace notices
