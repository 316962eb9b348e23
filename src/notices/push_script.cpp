// The shell script of a push command template. The notice text never
// becomes part of the script: it reaches the shell in an environment
// variable of the child, and each "{message}" of the template turns into a
// reference to that variable written for the quoting in force at that
// place, so that the text is one literal piece of data wherever the user
// put the placeholder (bare, inside quotes, inside a word, several times,
// in a function, a subshell or a here-document). A variable, unlike the
// positional parameters, is the same inside shell functions.
//
// Where the scanner cannot tell the quoting in force for certain, the
// template is refused rather than run with the text misplaced.
#include <string>
#include <string_view>
#include <vector>

#include "notices/internal.h"

namespace notices {
namespace {

constexpr std::string_view kPlaceholder = "{message}";
// The reference where the shell splits and globs words, and where it does
// not (inside double quotes and here-documents).
const std::string kQuotedRef = std::string("\"${") + kPushTextVariable + "}\"";
const std::string kBareRef = std::string("${") + kPushTextVariable + "}";

constexpr const char* kUnbalanced = "引号、括号或 case…esac 未闭合";
constexpr const char* kHereDocSubstitution = "here-document 中命令替换内的 {message}";
constexpr const char* kHereDocDelimiter = "带引号的 here-document 结束标记只能由字母、数字、_、.、- 组成";
constexpr const char* kInBacktickHereDoc = "反引号中的 here-document";
constexpr const char* kAppendAfterHereDoc = "模板以 here-document 结尾，无法在末尾追加 --message";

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
};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool WordEnd(char c) {
  return Blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

bool PlainDelimiter(std::string_view d) {
  if (d.empty()) return false;
  for (char c : d) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  core::Result<std::string> Run() {
    while (i_ < t_.size() && error_.empty()) Step();
    if (error_.empty() && !stack_.empty()) error_ = kUnbalanced;
    if (!error_.empty()) return core::Error::Plain(error_);
    return out_;
  }

  // Where a comment on the last line of the template begins in the output
  // (npos: none), and whether the template ends inside a here-document.
  size_t trailing_comment() const { return trailing_comment_; }
  bool ends_in_here_doc() const { return ends_in_here_doc_ || !pending_.empty(); }
  // The end in the output of the last here-document's delimiter line.
  size_t here_doc_end() const { return here_doc_end_; }

 private:
  Frame Top() const { return stack_.empty() ? Frame::Plain : stack_.back(); }
  // No word splitting here: the reference goes without quotes.
  bool Quoted() const { return Top() == Frame::Double || Top() == Frame::DBrace || Top() == Frame::Arith; }
  // A frame where the shell reads commands (not quoted, not a ${...} word).
  bool CommandFrame() const { return Top() == Frame::Plain || Top() == Frame::Sub || Top() == Frame::Case; }
  bool At(std::string_view s) const { return t_.substr(i_, s.size()) == s; }
  void Copy(size_t n = 1) {
    out_.append(t_.substr(i_, n));
    i_ += n;
  }
  void Push(Frame f, size_t n) {
    stack_.push_back(f);
    depth_.push_back(0);
    Copy(n);
  }
  void Pop(size_t n = 1) {
    stack_.pop_back();
    depth_.pop_back();
    Copy(n);
  }
  bool AtWordStart() const {
    if (out_.empty()) return true;
    const char c = out_.back();
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(';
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
    if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n') return true;
    size_t b = e;
    while (b > 0 && !WordEnd(out_[b - 1])) --b;
    const std::string_view word = std::string_view(out_).substr(b, e - b);
    for (std::string_view r : {"then", "do", "else", "elif", "if", "while", "until", "{", "!"})
      if (word == r) return true;
    return false;
  }

  void Step() {
    if (At(kPlaceholder)) {
      out_ += Quoted() ? kBareRef : kQuotedRef;
      i_ += kPlaceholder.size();
      return;
    }
    const char c = t_[i_];
    if (c == '\\') return Backslash();
    if (Top() == Frame::Double) {
      if (c == '"') return Pop();
      return Expansion(c);
    }
    if (c == '\'' && Top() != Frame::DBrace) return SingleQuoted(false);
    if (c == '$' && At("$'") && Top() != Frame::DBrace) {
      Copy();
      return SingleQuoted(true);
    }
    if (c == '"') return Push(Frame::Double, 1);
    if (c == '`' && Top() == Frame::Backtick) return Pop();
    if (c == '#' && Top() != Frame::Brace && Top() != Frame::DBrace && AtWordStart()) {
      if (stack_.empty()) trailing_comment_ = out_.size();
      while (i_ < t_.size() && t_[i_] != '\n') Copy();
      return;
    }
    if (c == '\n') return Newline();
    if (Top() == Frame::Arith) return Arithmetic(c);
    if (At("<<") && !At("<<<") && (CommandFrame() || Top() == Frame::Backtick)) return HereDocOperator();
    if (CommandFrame() && At("case") && AtWord("case") && AtCommandStart()) return Push(Frame::Case, 4);
    if (Top() == Frame::Case && AtWord("esac")) return Pop(4);
    if ((Top() == Frame::Sub || Top() == Frame::Case) && c == '(') {
      ++depth_.back();
      return Copy();
    }
    if ((Top() == Frame::Sub || Top() == Frame::Case) && c == ')') {
      if (depth_.back() > 0) {
        --depth_.back();
        return Copy();
      }
      if (Top() == Frame::Sub) return Pop();
      return Copy();  // the end of a case pattern
    }
    if ((Top() == Frame::Brace || Top() == Frame::DBrace) && c == '}') return Pop();
    Expansion(c);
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
      ++depth_.back();
      return Copy();
    }
    if (c == ')' && depth_.back() > 0) {
      --depth_.back();
      return Copy();
    }
    if (At("))")) return Pop(2);
    Expansion(c);
  }

  // A backslash before the placeholder keeps the meaning it has before a
  // "{": it vanishes outside double quotes and stays inside them.
  void Backslash() {
    if (t_.substr(i_ + 1, kPlaceholder.size()) == kPlaceholder) {
      if (Quoted()) out_ += "\\\\";
      ++i_;
      return;
    }
    Copy(i_ + 1 < t_.size() ? 2 : 1);
  }

  // '...' (or $'...' with backslash escapes): the placeholder closes the
  // quotes, puts the quoted reference and opens them again.
  void SingleQuoted(bool escapes) {
    const std::string_view reopen = escapes ? "$'" : "'";
    Copy();
    while (i_ < t_.size() && t_[i_] != '\'') {
      if (At(kPlaceholder)) {
        out_ += "'";
        out_ += kQuotedRef;
        out_ += reopen;
        i_ += kPlaceholder.size();
      } else if (escapes && t_[i_] == '\\' && i_ + 1 < t_.size()) {
        Copy(2);
      } else {
        Copy();
      }
    }
    if (i_ < t_.size())
      Copy();
    else
      error_ = kUnbalanced;
  }

  // A line break: the bodies of the here-documents opened on this line
  // follow it.
  void Newline() {
    Copy();
    if (stack_.empty()) trailing_comment_ = std::string::npos;
    if (Quoted() || Top() == Frame::Brace) return;
    for (size_t k = 0; k < pending_.size() && error_.empty(); ++k) HereDocBody(pending_[k]);
    pending_.clear();
  }

  // << or <<- and the delimiter word, whose quoting decides whether the
  // body is expanded.
  void HereDocOperator() {
    if (Top() == Frame::Backtick) {
      error_ = kInBacktickHereDoc;
      return;
    }
    HereDoc h;
    Copy(2);
    if (i_ < t_.size() && t_[i_] == '-') {
      h.strip_tabs = true;
      Copy();
    }
    while (i_ < t_.size() && Blank(t_[i_])) Copy();
    const size_t start = i_;
    bool quoted = false;
    while (i_ < t_.size() && !WordEnd(t_[i_])) {
      if (At(kPlaceholder)) {
        error_ = "here-document 结束标记中的 {message}";
        return;
      }
      const char c = t_[i_++];
      if (c == '\\' && i_ < t_.size()) {
        quoted = true;
        h.delimiter += t_[i_++];
      } else if (c == '\'' || c == '"') {
        quoted = true;
        while (i_ < t_.size() && t_[i_] != c) {
          if (c == '"' && t_[i_] == '\\' && i_ + 1 < t_.size()) ++i_;
          h.delimiter += t_[i_++];
        }
        if (i_ == t_.size()) {
          error_ = kUnbalanced;
          return;
        }
        ++i_;
      } else {
        h.delimiter += c;
      }
    }
    if (i_ == start) {
      error_ = kUnbalanced;
      return;
    }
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
      body.append(line);
      if (nl != std::string_view::npos) body += '\n';
      i_ += line.size() + (nl == std::string_view::npos ? 0 : 1);
    }
    WriteBody(h, body);
  }

  void WriteBody(const HereDoc& h, std::string_view body) {
    if (h.body == Body::Verbatim) {
      if (body.find(kPlaceholder) != std::string_view::npos) error_ = kHereDocDelimiter;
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
    // placeholder there, or after quotes there, has no safe place.
    int depth = 0;
    bool in_backtick = false, unsure = false;
    for (size_t k = 0; k < body.size();) {
      if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
        if (depth > 0 || in_backtick || unsure) {
          error_ = kHereDocSubstitution;
          return;
        }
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
      if (body.substr(k, 2) == "$(") {
        ++depth;
        out_.append("$(");
        k += 2;
        continue;
      }
      if (c == '`')
        in_backtick = !in_backtick;
      else if (depth > 0 && c == '(')
        ++depth;
      else if (depth > 0 && c == ')')
        --depth;
      else if ((depth > 0 || in_backtick) && (c == '\'' || c == '"' || c == '#'))
        unsure = true;
      out_ += c;
      ++k;
    }
  }

  std::string_view t_;
  size_t i_ = 0;
  std::string out_;
  std::string error_;
  std::vector<Frame> stack_;
  std::vector<int> depth_;        // open parentheses inside each frame
  std::vector<HereDoc> pending_;  // opened on the current line
  size_t trailing_comment_ = std::string::npos;
  size_t here_doc_end_ = std::string::npos;
  bool ends_in_here_doc_ = false;
};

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
  if (!script.ok()) return core::Error::Plain("推送命令模板无法安全放入通知文本（" + script.error().message() + "）");
  if (placed) return script;
  std::string s = std::move(*script);
  std::string comment;
  if (scanner.trailing_comment() != std::string::npos) {
    comment = " " + s.substr(scanner.trailing_comment());
    s.erase(scanner.trailing_comment());
  }
  while (!s.empty() && (Blank(s.back()) || s.back() == '\n')) s.pop_back();
  if (scanner.ends_in_here_doc() || (scanner.here_doc_end() != std::string::npos && s.size() <= scanner.here_doc_end()))
    return core::Error::Plain(std::string("推送命令模板无法安全放入通知文本（") + kAppendAfterHereDoc + "）");
  return s + " --message " + kQuotedRef + comment;
}

}  // namespace notices
