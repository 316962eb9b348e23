// The reader's step over each character, and the words it reads joining
// their simple commands: names, assignments, redirections and reserved
// words.
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/reader.h"

namespace notices::push::reader {

void Reader::Step() {
  const char c = t_[i_];
  // Once a word (a backslash vanishing before "{message}" leaves the
  // output where the word began).
  if (InCommands() && AtWordStart() && !WordEnd(c) && c != '#' && out_.size() != word_start_) {
    word_start_ = out_.size();
    WordStarts();
  }
  OtherShells();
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
  // A comment begins only where commands are read: not inside ${...} nor
  // $((...)).
  if (c == '#' && InCommands() && AtWordStart()) return Comment();
  if (InCommands() && WordEnd(c)) {
    EndWord();
    // The & of 2>&1 and the | of >| belong to the redirection.
    const bool redirection = (c == '&' || c == '|') && !out_.empty() && (out_.back() == '<' || out_.back() == '>');
    if (Separator(c) && !redirection) EndCommand(c);
    if (c == '(' && !out_.empty() && out_.back() == '(') r_.double_paren = true;
    if (At(";;") && Top() == Frame::Case) CaseEnters(CaseAt::Pattern);
  }
  if (c == '\n') return Newline();
  if (Top() == Frame::Arith) return Arithmetic(c);
  if (At("<<<")) return Fail(kHereString);
  if (At("<<") && (CommandFrame() || Top() == Frame::Backtick)) return HereDocOperator();
  if (CommandFrame() && AtWord("case") && AtCommandStart()) return Keyword(4), Push(Frame::Case, 4);
  // "esac" ends a case where a command begins and where the first pattern
  // would (not after a "(").
  if (Top() == Frame::Case && AtWord("esac") && (AtCommandStart() || AtPatternStart())) return Keyword(4), Pop(4);
  if (Top() == Frame::Case && c == '(' && AtPatternStart()) {
    stack_.back().paren = true;
    return Copy();
  }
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
    if (stack_.back().case_at == CaseAt::Pattern) CaseEnters(CaseAt::Body);
    return Copy();  // the end of a case pattern
  }
  if ((Top() == Frame::Brace || Top() == Frame::DBrace) && c == '}') return Pop();
  if ((Top() == Frame::Brace || Top() == Frame::DBrace) && stack_.back().names && NameChar(c)) return Identifier();
  Expansion(c);
}

void Reader::Keyword(size_t n) {
  for (size_t k = 0; k < n; ++k) Literal(t_[i_ + k], false);
}

void Reader::WordStarts() {
  List& l = Cur();
  l.in_word = true;
  l.word = Word{};
  l.redirect = RedirectOp();
  l.io_number = IoNumber();
  l.word_from = i_;
  l.naming = l.assigning = l.bracket = l.brace_list = false;
  l.brace = 0;
  if (!l.redirect.empty() || l.io_number) return;
  if (Top() == Frame::Case && stack_.back().case_at != CaseAt::Body) return;  // a pattern
  if (AtCommandStart())
    l.named = false;  // after an operator or a reserved word
  else if (l.named)
    return;
  l.assigning = StartsWithAssignment(t_.substr(i_));
  l.naming = !l.assigning;
  l.named = l.named || l.naming;
  if (l.naming) OtherShellsAtName();
}

bool Reader::AtPatternStart() const {
  if (Top() != Frame::Case) return false;
  const Open& o = stack_.back();
  return o.case_at == CaseAt::Pattern && o.words == 0 && !o.paren;
}

void Reader::CaseEnters(CaseAt at) {
  Open& o = stack_.back();
  o.case_at = at;
  o.words = 0;
  o.paren = false;
}

std::string Reader::RedirectOp() const {
  size_t e = out_.size();
  while (e > 0 && Blank(out_[e - 1])) --e;
  size_t b = e;
  while (b > 0 && e - b < 2 && std::string_view("<>&|").find(out_[b - 1]) != std::string_view::npos) --b;
  std::string op = out_.substr(b, e - b);
  if (op.find_first_of("<>") == std::string::npos) return "";
  return op;
}

bool Reader::IoNumber() const {
  size_t k = i_;
  while (k < t_.size() && Digit(t_[k])) ++k;
  return k > i_ && k < t_.size() && (t_[k] == '<' || t_[k] == '>');
}

void Reader::EndWord() {
  List& l = Cur();
  if (!l.in_word) return;
  l.in_word = false;
  Word w = std::move(l.word);
  w.raw = std::string(t_.substr(l.word_from, i_ - l.word_from));
  SimpleCommand& cmd = l.cmd;
  if (l.io_number) return;
  if (!l.redirect.empty()) {
    cmd.redirects.push_back({l.redirect, std::move(w)});
    return;
  }
  if (Top() == Frame::Case && stack_.back().case_at != CaseAt::Body) {
    // "case WORD in" (its words are not a command), or a pattern.
    Open& o = stack_.back();
    if (o.case_at == CaseAt::Head && ++o.words == 3 && w.raw == "in") {
      CaseEnters(CaseAt::Pattern);
      l.cmd = SimpleCommand{};
      return;
    }
    if (o.case_at == CaseAt::Pattern) ++o.words;
  }
  if (cmd.words.empty() && StartsWithAssignment(w.raw)) {
    cmd.assignments.push_back(std::move(w));
    return;
  }
  // "for NAME do": the loop over the positional parameters, "do" reserved.
  if (cmd.words.size() == 2 && cmd.words[0].raw == "for" && w.literal && w.raw == "do") {
    if (!sub_ || lists_.size() > 1) r_.commands.push_back(std::move(cmd));
    l.cmd = SimpleCommand{};
    l.keyword_end = out_.size();
    return;
  }
  const bool first = cmd.words.empty() && cmd.assignments.empty() && cmd.redirects.empty();
  if (first && w.literal && w.raw == w.value) {
    if (OneOf(w.value, {"{", "if", "then", "else", "elif", "do", "while", "until", "!"})) {
      if (cmd.piped && w.value != "then" && w.value != "do" && w.value != "else" && w.value != "elif")
        r_.piped_compound = true;
      l.keyword_end = out_.size();
      return;
    }
    if (OneOf(w.value, {"}", "fi", "done", "esac"})) {
      cmd.after_closer = true;
      return;
    }
    if (OneOf(w.value, {"for", "case"}) && cmd.piped) r_.piped_compound = true;
  }
  cmd.words.push_back(std::move(w));
}

void Reader::EndCommand(char c, bool at_end) {
  List& l = Cur();
  l.naming = l.named = false;
  const bool pipe = c == '|' && !At("||") && (out_.empty() || out_.back() != '|');
  // A line that ends in | goes on in the next one (a comment between).
  size_t e = out_.size() == comment_end_ ? comment_start_ : out_.size();
  while (e > 0 && Blank(out_[e - 1])) --e;
  const bool piped_on = c == '\n' && e > 0 && out_[e - 1] == '|' && (e < 2 || out_[e - 2] != '|');
  SimpleCommand cmd = std::move(l.cmd);
  l.cmd = SimpleCommand{};
  const bool empty = cmd.words.empty() && cmd.assignments.empty() && cmd.redirects.empty();
  const size_t next = t_.find_first_not_of(" \t", i_ + 1);
  const bool pattern = Top() == Frame::Case && stack_.back().case_at != CaseAt::Body;
  if (!pattern) OtherShellsAtEnd(cmd, c);
  if (c == '(' && cmd.words.size() == 1 && cmd.assignments.empty() && next != std::string_view::npos &&
      t_[next] == ')') {
    r_.functions.push_back(cmd.words[0].value);  // f() { ...; }
  } else if (pattern) {
    // the head of a case command, or a pattern
  } else if (!empty) {
    if (!cmd.words.empty() && cmd.words[0].value == "function" && cmd.words.size() > 1)
      r_.functions.push_back(cmd.words[1].value);
    if (!sub_ || lists_.size() > 1) r_.commands.push_back(std::move(cmd));
  } else if (c == '(' && l.pipe) {
    r_.piped_compound = true;  // ... | ( ... )
  }
  if (piped_on) {
    l.cmd.piped = true;
    return;
  }
  if (pipe)
    l.pipe = true;
  else if (c != '(' && c != ')')
    l.pipe = false;
  l.cmd.piped = l.pipe && c != ')';
  l.cmd.after_closer = c == ')';
  if (stack_.empty() && !at_end) r_.last_command = out_.size() + 1;
}

}  // namespace notices::push::reader
