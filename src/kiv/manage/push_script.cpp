// The shell script of a push command template. The notice text never
// becomes part of the script: it is handed to the shell as the positional
// parameter $1, and each "{message}" of the template turns into a reference
// to it written for the quoting in force at that place, so that the text
// is one literal piece of data wherever the user put the placeholder (bare,
// inside double or single quotes, inside a word, several times).
#include <string>
#include <string_view>
#include <vector>

#include "kiv/manage/notify_internal.h"

namespace kiv::manage {
namespace {

constexpr std::string_view kPlaceholder = "{message}";
// $1 where the shell splits and globs words, and where it does not.
constexpr std::string_view kQuotedRef = "\"${1}\"";
constexpr std::string_view kBareRef = "${1}";

enum class Frame {
  Plain,     // top level
  Double,    // "..."
  Sub,       // $( ... )
  Backtick,  // ` ... `
  Brace,     // ${ ... } outside double quotes
  DBrace,    // ${ ... } inside double quotes
};

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  std::string Run() {
    while (i_ < t_.size()) Step();
    return out_;
  }

 private:
  Frame Top() const { return stack_.empty() ? Frame::Plain : stack_.back(); }
  bool Quoted() const { return Top() == Frame::Double || Top() == Frame::DBrace; }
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
  void Pop() {
    stack_.pop_back();
    depth_.pop_back();
    Copy();
  }
  bool AtWordStart() const {
    if (out_.empty()) return true;
    const char c = out_.back();
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(';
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
      while (i_ < t_.size() && t_[i_] != '\n') Copy();
      return;
    }
    if (Top() == Frame::Sub && c == '(') {
      ++depth_.back();
      return Copy();
    }
    if (Top() == Frame::Sub && c == ')') {
      if (depth_.back() == 0) return Pop();
      --depth_.back();
      return Copy();
    }
    if ((Top() == Frame::Brace || Top() == Frame::DBrace) && c == '}') return Pop();
    Expansion(c);
  }

  // `...`, $( ... ) and ${ ... }, which nest in every frame.
  void Expansion(char c) {
    if (c == '`') return Push(Frame::Backtick, 1);
    if (At("$(")) return Push(Frame::Sub, 2);
    if (At("${")) return Push(Quoted() ? Frame::DBrace : Frame::Brace, 2);
    Copy();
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
    if (i_ < t_.size()) Copy();
  }

  std::string_view t_;
  size_t i_ = 0;
  std::string out_;
  std::vector<Frame> stack_;
  std::vector<int> depth_;  // open parentheses inside each frame
};

}  // namespace

std::string PushScript(const std::string& command_template) {
  if (command_template.find(kPlaceholder) == std::string::npos)
    return command_template + " --message " + std::string(kQuotedRef);
  return Scanner(command_template).Run();
}

}  // namespace kiv::manage
