// The reader's view of the word being read: quotes, expansions, the
// frames they open, and what each character makes of the word.
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/reader.h"

namespace notices::push::reader {

// Only frames opened inside the current list, at or above its base, count. Any arithmetic frame,
// or any frame whose text is not data, returns 3 at once. A Double frame keeps level 2 only when
// it is the first counted frame, so "${x:-"$y"}" gives 0, while `$( "…" )` gives 2.
int Reader::Level() const {
  int level = 1;
  for (size_t k = lists_.back().base; k < stack_.size(); ++k) {
    const Open& o = stack_[k];
    if (o.frame == Frame::Arith || !o.text_ok) return 3;
    if (o.frame == Frame::Case) continue;
    level = o.frame == Frame::Double && level == 1 ? 2 : 0;
  }
  return level;
}

void Reader::Literal(char c, bool quoted) {
  List& l = Cur();
  // Characters outside a word, or inside an expansion (level 0) or code (level 3), add nothing to
  // word.value.
  if (!l.in_word) return;
  const int level = Level();
  // zsh expands braces inside ${...} too.
  if (!quoted && level != 2 && Top() != Frame::DBrace) BraceExpansion(c);
  if (level == 0 || level == 3) return;
  quoted = quoted || level == 2;
  // Unquoted *, ? or a leading ~ makes the word a pattern, so the character is not added to value.
  if (!quoted && (c == '*' || c == '?' || (c == '~' && l.word.value.empty()))) return Marker();
  // A '[' is a pattern only with a ']' after it; alone it is literal ("[").
  if (!quoted && c == '[') l.bracket = true;
  if (c == ']' && l.bracket) Marker();
  l.word.value += c;
  // Marker clears tail_literal, so it stays true only while nothing but literal characters has
  // followed the last '/'.
  if (c == '/') l.word.tail_literal = true;
}

void Reader::Marker() {
  List& l = Cur();
  l.word.literal = false;
  l.word.tail_literal = false;
}

void Reader::Ref(std::string_view name, bool code) {
  List& l = Cur();
  if (!l.in_word) return;
  Marker();
  (code || Level() == 3 ? l.word.code_refs : l.word.refs).emplace_back(name);
}

void Reader::Push(Frame f, size_t n) {
  Open o{f};
  size_t head_end = i_ + n;
  // For ${...}, ReadBraceHead finds where the parameter ends, so the final Copy covers "${NAME"
  // together. ${X=...} also records X in the word's sets.
  if (f == Frame::Brace || f == Frame::DBrace) {
    const BraceHead head = ReadBraceHead(t_, i_ + n);
    head_end = head.end;
    o.text_ok = head.plain;
    o.names = head.names;
    if (!head.name.empty()) Ref(head.name, head.code);
    if (head.sets && Cur().in_word) Cur().word.sets.push_back(head.name);
  }
  // An assignment's value is not split into words either.
  if (f == Frame::Sub || f == Frame::Backtick) o.text_ok = Quoted() || (Cur().in_word && Cur().assigning);
  if (f != Frame::Double && f != Frame::Case && Cur().in_word) Marker();
  if ((f == Frame::Sub || f == Frame::Backtick) && Cur().in_word) Cur().word.substitution = true;
  stack_.push_back(o);
  // The new list's base is the stack size after this push. Level inside it therefore ignores
  // frames opened outside the substitution.
  if (f == Frame::Sub || f == Frame::Backtick) {
    lists_.emplace_back();
    lists_.back().base = stack_.size();
  }
  Copy(head_end - i_);  // ${...}: its parameter too, read above
}

void Reader::Pop(size_t n) {
  const Frame f = Top();
  // Closing a substitution first ends the word and command inside it, and only then drops its
  // list.
  if (f == Frame::Sub || f == Frame::Backtick) {
    EndWord();
    EndCommand('\n');
    lists_.pop_back();
  }
  stack_.pop_back();
  // A here-document opened deeper than the frames left open has lost the frame it was opened in
  // before its line ended, so reading fails.
  for (const auto& h : pending_)
    if (h.level > stack_.size()) Fail(kHereDocLine);
  Copy(n);
  // glued_ marks the end of $(...) or $((...)), so AtWordStart does not treat the character after
  // it as a new word.
  if (f == Frame::Sub || f == Frame::Arith) glued_ = out_.size();
}

bool Reader::AtWordStart() const {
  if (out_.empty()) return true;
  if (out_.size() == glued_) return false;  // an escaped character or the end of $(...)
  return WordEnd(out_.back());
}

bool Reader::AtWord(std::string_view w) const {
  return AtWordStart() && At(w) && (i_ + w.size() == t_.size() || WordEnd(t_[i_ + w.size()]));
}

bool Reader::AtCommandStart() const {
  // Inside a case head or pattern no command starts.
  if (Top() == Frame::Case && stack_.back().case_at != CaseAt::Body) return false;
  size_t e = out_.size();
  while (e > 0 && Blank(out_[e - 1])) --e;
  if (e == 0) return true;
  const char c = out_[e - 1];
  if (e == glued_) return false;
  // The | of >| and the & of >& and <& belong to a redirection, whose
  // target follows.
  if ((c == '&' || c == '|') && e >= 2 && (out_[e - 2] == '<' || out_[e - 2] == '>')) return false;
  if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n') return true;
  // Example: in "if  ls", the blanks are skipped back to where "if" ended. When that equals
  // keyword_end, "ls" is at a command start.
  return e == lists_.back().keyword_end;
}

void Reader::Placed() {
  // Every open frame is checked, not just those of the current list. A placeholder inside $(...)
  // nested in ${x#...} therefore still fails.
  for (const auto& o : stack_)
    if (o.frame == Frame::Arith || !o.text_ok) return Fail(kPattern);
  // In the name of this command, or in a substitution inside the name
  // of one around it.
  for (const auto& l : lists_)
    if (l.naming) return Fail(kCommandName);
  r_.placed = true;
  // Every open list that is in a word marks that word. A word holding the substitution is marked
  // along with the word inside it.
  for (auto& l : lists_) l.word.placeholder = l.word.placeholder || l.in_word;
  if (Cur().in_word) Marker();
}

void Reader::Placeholder() {
  Placed();
  // Only i_ moves past the placeholder; the reference written replaces it in out_.
  out_ += Quoted() ? kBareRef : kQuotedRef;
  i_ += kPlaceholder.size();
}

void Reader::Comment() {
  comment_start_ = out_.size();
  if (stack_.empty()) r_.trailing_comment = out_.size();
  // The loop stops before the newline without copying it, so the caller's Newline handles it.
  // comment_start_ and comment_end_ bracket the comment in out_.
  while (i_ < t_.size() && t_[i_] != '\n' && error_.empty()) {
    if (t_[i_] == '`' && InBacktick()) Fail(kInBacktick);
    Copy();
  }
  comment_end_ = out_.size();
}

void Reader::Expansion(char c) {
  if (c == '`') return Push(Frame::Backtick, 1);
  // "$((" is checked before "$(", or arithmetic would open a command substitution.
  if (At("$((")) return Push(Frame::Arith, 3);
  if (At("$(")) return Push(Frame::Sub, 2);
  if (At("${")) return Push(Quoted() ? Frame::DBrace : Frame::Brace, 2);
  if (c == '$') {
    if (std::string_view name = ParameterAt(t_, i_ + 1); !name.empty()) {
      Ref(name);
      return Copy(1 + name.size());
    }
  }
  Literal(c, false);
  Copy();
}

void Reader::Identifier() {
  const std::string_view name = ParameterAt(t_, i_);
  // A number such as 10 begins with a digit and is copied without being recorded as a variable.
  if (!Digit(name[0])) Ref(name, true);
  Copy(name.size());
}

// Example: "$((a*(b+c)))". '(' raises depth to 1, the next ')' lowers it to 0, and the final "))"
// pops the frame.
void Reader::Arithmetic(char c) {
  if (c == '(') {
    ++stack_.back().depth;
    return Copy();
  }
  if (c == ')' && stack_.back().depth > 0) {
    --stack_.back().depth;
    return Copy();
  }
  if (At("))")) return Pop(2);
  if (NameChar(c)) return Identifier();
  Expansion(c);
}

void Reader::Backslash() {
  if (InBacktick()) return Fail(kInBacktick);  // backquotes take a second round of backslashes
  // Before a placeholder, the backslash is dropped outside quotes. Inside quotes it is written
  // doubled and recorded as text. Only i_ moves, so the next step reads the placeholder.
  if (t_.substr(i_ + 1, kPlaceholder.size()) == kPlaceholder) {
    if (Quoted()) out_ += "\\\\";
    if (Quoted()) Literal('\\', true);
    ++i_;
    return;
  }
  if (i_ + 1 >= t_.size()) return Fail(kUnbalanced);
  if (t_[i_ + 1] == '\n') {
    const char before = out_.empty() ? '\n' : out_.back();
    // In commands, a continuation is allowed only between words: at the start, or after a blank or
    // line break that is not glued. Inside quotes it fails only after '$', where it would join the
    // '$' with the next line.
    const bool between = out_.empty() || (out_.size() != glued_ && (Blank(before) || before == '\n'));
    if (InCommands() ? !between : before == '$') return Fail(kContinuation);
    i_ += 2;
    return;
  }
  const char next = t_[i_ + 1];
  // In double quotes the backslash stays part of the value unless it escapes $, `, " or \.
  if (Top() == Frame::Double && std::string_view("$`\"\\").find(next) == std::string_view::npos) Literal('\\', true);
  Literal(next, true);
  Copy(2);
  // The escaped character cannot end the word, so glued_ marks it.
  glued_ = out_.size();
}

void Reader::SingleQuoted() {
  Copy();
  while (i_ < t_.size() && t_[i_] != '\'' && error_.empty()) {
    // The placeholder becomes '…'+kQuotedRef+'…' in out_: the single quotes close before the
    // reference and reopen after it.
    if (At(kPlaceholder)) {
      Placed();
      out_ += "'";
      out_ += kQuotedRef;
      out_ += "'";
      i_ += kPlaceholder.size();
    } else {
      if (t_[i_] == '`' && InBacktick()) Fail(kInBacktick);
      Literal(t_[i_], true);
      Copy();
    }
  }
  if (i_ < t_.size())
    Copy();
  else
    Fail(kUnbalanced);
}

}  // namespace notices::push::reader
