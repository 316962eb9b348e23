// The reader of push command templates. It knows a deliberately small part
// of the shell language and reads it as /bin/sh does; a form it cannot
// read for certain (or one whose meaning differs between shells) is an
// error rather than a guess. As it reads, it writes the script: each
// "{message}" becomes a reference to the text's variable quoted for the
// place it stands in, and it notes the simple commands with their words,
// assignments, redirections and here-documents.
#include <string>
#include <string_view>
#include <vector>

#include "notices/push_read.h"

namespace notices::push {

bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool StartsWithAssignment(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && NameChar(s[k])) ++k;
  return k > 0 && k < s.size() && s[k] == '=' && !(s[0] >= '0' && s[0] <= '9');
}

namespace {

constexpr const char* kUnbalanced = "引号、括号或 case…esac 未闭合";
constexpr const char* kHereDocSubstitution = "here-document 中命令替换、算术或 ${…} 内的 {message}";
constexpr const char* kHereDocDelimiter = "带引号的 here-document 结束标记只能由字母、数字、_、.、- 组成";
constexpr const char* kHereDocJoin = "here-document 中以反斜杠结尾的行";
constexpr const char* kHereDocLine = "here-document 所在行的引号、替换或括号跨行";
constexpr const char* kInBacktickHereDoc = "反引号中的 here-document";
constexpr const char* kInBacktick = "反引号中的反斜杠、嵌套反引号或注释";
constexpr const char* kContinuation = "词中间的续行（行末反斜杠）";
constexpr const char* kDollarQuote = "$'…' 引号（各 shell 含义不同）";
constexpr const char* kHereString = "<<< 输入";
constexpr const char* kPattern = "算术、模式（${…#…} 等）或不在双引号中的命令替换里的 {message}";
constexpr const char* kCommandName = "{message} 处于命令名的位置";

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
  size_t level = 0;  // frames open at the operator
  size_t index = 0;  // in Reading::here_docs
};

// One list of commands being read: the top level, $(...) or `...`.
struct List {
  size_t base = 0;  // frames open where it begins
  SimpleCommand cmd;
  Word word;
  bool in_word = false;
  size_t word_from = 0;      // where it begins in the template
  std::string redirect;      // the word being read is the target of this
  bool io_number = false;    // the word being read is the 2 of 2>file
  bool naming = false;       // the word being read names the command to run
  bool named = false;        // a word of it named the command
  bool pipe = false;         // the next command reads the output of this one
  bool after_paren = false;  // a ')' ended the last command
};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool WordEnd(char c) {
  return Blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
bool Separator(char c) { return c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

bool PlainDelimiter(std::string_view d) {
  if (d.empty()) return false;
  for (char c : d)
    if (!NameChar(c) && c != '.' && c != '-') return false;
  return true;
}

bool OneOf(std::string_view w, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (w == s) return true;
  return false;
}

// The parameter named at `at` ("HOME", "1", "@"...) and its length; empty
// when none is.
std::string_view ParameterAt(std::string_view s, size_t at) {
  if (at >= s.size()) return {};
  if (Digit(s[at])) return s.substr(at, 1);
  if (std::string_view("@*#?$!-").find(s[at]) != std::string_view::npos) return s.substr(at, 1);
  size_t k = at;
  while (k < s.size() && NameChar(s[k])) ++k;
  return s.substr(at, k - at);
}

// The head of a ${...} at `at` (just after the brace): its parameter, and
// whether what follows makes a default value (or nothing), where the text
// is data, rather than a pattern, a length or an indirection.
struct BraceHead {
  std::string name;
  bool plain = false;
  bool sets = false;  // ${NAME=...} or ${NAME:=...}
};
BraceHead ReadBraceHead(std::string_view s, size_t at) {
  BraceHead h;
  const bool prefixed = at < s.size() && (s[at] == '!' || s[at] == '#') && at + 1 < s.size() && s[at + 1] != '}';
  size_t k = at + (prefixed ? 1 : 0);
  std::string_view name = ParameterAt(s, k);
  if (!name.empty() && Digit(name[0]))
    while (k + name.size() < s.size() && Digit(s[k + name.size()])) name = s.substr(k, name.size() + 1);
  h.name = name;
  k += name.size();
  if (prefixed || name.empty()) return h;
  if (k < s.size() && s[k] == '}') h.plain = true;
  if (k < s.size() && s[k] == ':') ++k;
  if (k < s.size() && (s[k] == '-' || s[k] == '+' || s[k] == '=' || s[k] == '?')) h.plain = true;
  h.sets = h.plain && k < s.size() && s[k] == '=';
  return h;
}

class Reader {
 public:
  // `sub`: read only the command substitution at `from` (one inside an
  // expanded here-document body).
  Reader(std::string_view t, size_t from = 0, bool sub = false) : t_(t), i_(from), sub_(sub) {}

  core::Result<Reading> Run() {
    while (i_ < t_.size() && error_.empty()) {
      Step();
      if (sub_ && stack_.empty()) break;
    }
    if (error_.empty() && stack_.empty()) EndWord(), EndCommand('\n', true);
    if (error_.empty() && !stack_.empty()) error_ = kUnbalanced;
    if (!error_.empty()) return core::Error::Plain(error_);
    r_.script = std::move(out_);
    r_.ends_in_here_doc = r_.ends_in_here_doc || !pending_.empty();
    return std::move(r_);
  }
  size_t end() const { return i_; }

 private:
  void Fail(std::string_view why) {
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

  // --- The word being read -------------------------------------------------

  List& Cur() { return lists_.back(); }
  // How the frames above the list's own stand: 1 plain, 2 inside double
  // quotes, 0 inside an expansion, 3 inside arithmetic, a pattern or the
  // like (where a parameter is read as more than data).
  int Level() const {
    int level = 1;
    for (size_t k = lists_.back().base; k < stack_.size(); ++k) {
      const Open& o = stack_[k];
      if (o.frame == Frame::Arith || !o.text_ok) return 3;
      if (o.frame == Frame::Case) continue;
      level = o.frame == Frame::Double && level == 1 ? 2 : 0;
    }
    return level;
  }
  void Literal(char c, bool quoted) {
    List& l = Cur();
    if (!l.in_word || Level() == 0 || Level() == 3) return;
    quoted = quoted || Level() == 2;
    if (!quoted && (c == '*' || c == '?' || c == '[' || (c == '~' && l.word.value.empty()))) return Marker();
    l.word.value += c;
    if (c == '/') l.word.tail_literal = true;
  }
  void Marker() {
    List& l = Cur();
    l.word.literal = false;
    l.word.tail_literal = false;
  }
  void Ref(std::string_view name, bool code = false) {
    List& l = Cur();
    if (!l.in_word) return;
    Marker();
    (code || Level() == 3 ? l.word.code_refs : l.word.refs).emplace_back(name);
  }

  void Push(Frame f, size_t n) {
    Open o{f};
    if (f == Frame::Brace || f == Frame::DBrace) {
      const BraceHead head = ReadBraceHead(t_, i_ + n);
      o.text_ok = head.plain;
      if (!head.name.empty()) Ref(head.name, !head.plain);
      if (head.sets && Cur().in_word) Cur().word.sets.push_back(head.name);
    }
    if (f == Frame::Sub || f == Frame::Backtick) o.text_ok = Quoted();
    if (f != Frame::Double && f != Frame::Case && Cur().in_word) Marker();
    if ((f == Frame::Sub || f == Frame::Backtick) && Cur().in_word) Cur().word.substitution = true;
    stack_.push_back(o);
    if (f == Frame::Sub || f == Frame::Backtick) {
      lists_.emplace_back();
      lists_.back().base = stack_.size();
    }
    Copy(n);
  }
  void Pop(size_t n = 1) {
    const Frame f = Top();
    if (f == Frame::Sub || f == Frame::Backtick) {
      EndWord();
      EndCommand('\n');
      lists_.pop_back();
    }
    stack_.pop_back();
    for (const auto& h : pending_)
      if (h.level > stack_.size()) Fail(kHereDocLine);
    Copy(n);
    if (f == Frame::Sub || f == Frame::Arith) glued_ = out_.size();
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
    return OneOf(std::string_view(out_).substr(b, e - b),
                 {"then", "do", "else", "elif", "if", "while", "until", "{", "!"});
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
      if (c == '(' && !out_.empty() && out_.back() == '(') r_.double_paren = true;
    }
    if (c == '\n') return Newline();
    if (Top() == Frame::Arith) return Arithmetic(c);
    if (At("<<<")) return Fail(kHereString);
    if (At("<<") && (CommandFrame() || Top() == Frame::Backtick)) return HereDocOperator();
    if (CommandFrame() && AtWord("case") && AtCommandStart()) return Keyword(4), Push(Frame::Case, 4);
    if (Top() == Frame::Case && AtWord("esac") && AtCommandStart()) return Keyword(4), Pop(4);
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
    if ((Top() == Frame::Brace || Top() == Frame::DBrace) && !stack_.back().text_ok && NameChar(c)) return Identifier();
    Expansion(c);
  }
  void Keyword(size_t n) {
    for (size_t k = 0; k < n; ++k) Literal(t_[i_ + k], false);
  }

  // A word begins in a list of commands: it names the command to run when
  // it is the first word of one, or follows only assignments (NAME=...)
  // and redirections there ("X=1 >log {message}" runs the text).
  void WordStarts() {
    List& l = Cur();
    l.in_word = true;
    l.word = Word{};
    l.redirect = RedirectOp();
    l.io_number = IoNumber();
    l.word_from = i_;
    l.naming = false;
    if (!l.redirect.empty() || l.io_number) return;
    if (AtCommandStart())
      l.named = false;  // after an operator or a reserved word
    else if (l.named)
      return;
    l.naming = !StartsWithAssignment(t_.substr(i_));
    l.named = l.named || l.naming;
  }
  // The operator before the word about to begin when it is a
  // redirection's target (">", "<&", ">|"...).
  std::string RedirectOp() const {
    size_t e = out_.size();
    while (e > 0 && Blank(out_[e - 1])) --e;
    size_t b = e;
    while (b > 0 && e - b < 2 && std::string_view("<>&|").find(out_[b - 1]) != std::string_view::npos) --b;
    std::string op = out_.substr(b, e - b);
    if (op.find_first_of("<>") == std::string::npos) return "";
    return op;
  }
  // The digits of 2>file, which name a file descriptor.
  bool IoNumber() const {
    size_t k = i_;
    while (k < t_.size() && Digit(t_[k])) ++k;
    return k > i_ && k < t_.size() && (t_[k] == '<' || t_[k] == '>');
  }

  // The word just read (ended by a blank or an operator) joins its command.
  void EndWord() {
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
    if (cmd.words.empty() && StartsWithAssignment(w.raw)) {
      cmd.assignments.push_back(std::move(w));
      return;
    }
    const bool first = cmd.words.empty() && cmd.assignments.empty() && cmd.redirects.empty();
    if (first && w.literal && w.raw == w.value) {
      if (OneOf(w.value, {"{", "if", "then", "else", "elif", "do", "while", "until", "!"})) {
        if (cmd.piped && w.value != "then" && w.value != "do" && w.value != "else" && w.value != "elif")
          r_.piped_compound = true;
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

  // The end of a simple command at an operator or a line break.
  void EndCommand(char c, bool at_end = false) {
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
    if (c == '(' && cmd.words.size() == 1 && cmd.assignments.empty() && next != std::string_view::npos &&
        t_[next] == ')') {
      r_.functions.push_back(cmd.words[0].value);  // f() { ...; }
    } else if (c == ')' && Top() == Frame::Case && stack_.back().depth == 0) {
      // a case pattern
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

  // The text goes in here.
  void Placed() {
    for (const auto& o : stack_)
      if (o.frame == Frame::Arith || !o.text_ok) return Fail(kPattern);
    // In the name of this command, or in a substitution inside the name
    // of one around it.
    for (const auto& l : lists_)
      if (l.naming) return Fail(kCommandName);
    r_.placed = true;
    for (auto& l : lists_) l.word.placeholder = l.word.placeholder || l.in_word;
    if (Cur().in_word) Marker();
  }

  void Placeholder() {
    Placed();
    out_ += Quoted() ? kBareRef : kQuotedRef;
    i_ += kPlaceholder.size();
  }

  void Comment() {
    comment_start_ = out_.size();
    if (stack_.empty()) r_.trailing_comment = out_.size();
    while (i_ < t_.size() && t_[i_] != '\n' && error_.empty()) {
      if (t_[i_] == '`' && InBacktick()) Fail(kInBacktick);
      Copy();
    }
    comment_end_ = out_.size();
  }

  // `...`, $( ... ), ${ ... }, which nest in every frame, and $NAME.
  void Expansion(char c) {
    if (c == '`') return Push(Frame::Backtick, 1);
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

  // A name read as a variable where the text would be more than data.
  void Identifier() {
    const std::string_view name = ParameterAt(t_, i_);
    if (!Digit(name[0])) Ref(name, true);
    Copy(name.size());
  }

  // Parentheses nest until the closing "))"; names are variables.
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
    if (NameChar(c)) return Identifier();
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
      if (Quoted()) Literal('\\', true);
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
    const char next = t_[i_ + 1];
    if (Top() == Frame::Double && std::string_view("$`\"\\").find(next) == std::string_view::npos) Literal('\\', true);
    Literal(next, true);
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
        Literal(t_[i_], true);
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
    if (stack_.empty()) r_.trailing_comment = std::string::npos;
    if (!pending_.empty()) {
      for (const auto& h : pending_)
        if (h.level != stack_.size()) return Fail(kHereDocLine);
      for (size_t k = 0; k < pending_.size() && error_.empty(); ++k) HereDocBody(pending_[k]);
      pending_.clear();
    }
    if (stack_.empty()) r_.last_command = out_.size();
  }

  // << or <<- and the delimiter word, whose quoting decides whether the
  // body is expanded.
  void HereDocOperator() {
    if (Top() == Frame::Backtick) return Fail(kInBacktickHereDoc);
    HereDoc h;
    h.level = stack_.size();
    h.index = r_.here_docs.size();
    r_.here_docs.emplace_back();
    Cur().cmd.redirects.push_back({"<<", {}, static_cast<int>(h.index)});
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
        r_.ends_in_here_doc = true;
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
        r_.here_doc_end = out_.size();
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
    HereDocText& text = r_.here_docs[h.index];
    text.body = body;
    text.expand = h.body == Body::Expand;
    if (body.find(kPlaceholder) != std::string_view::npos) {
      if (h.body == Body::Verbatim) return Fail(kHereDocDelimiter);
      Placed();
      text.placeholder = true;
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
    ExpandedBody(body, text);
  }

  // An expanded body: quotes are plain characters here, but a command
  // substitution is read as commands again (a placeholder has no safe
  // place there, nor in arithmetic or inside ${...}, which may be a
  // pattern).
  void ExpandedBody(std::string_view body, HereDocText& text) {
    bool unsure = false;
    for (size_t k = 0; k < body.size() && error_.empty();) {
      if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
        if (unsure) return Fail(kHereDocSubstitution);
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
      size_t end = k + 1;
      if (c == '\\' && k + 1 < body.size()) {
        end = k + 2;
      } else if (body.substr(k, 3) == "$((") {
        end = ArithmeticInBody(body, k, text);
      } else if (body.substr(k, 2) == "$(" || c == '`') {
        end = SubstitutionInBody(body, k, text);
      } else if (body.substr(k, 2) == "${") {
        end = BraceInBody(body, k, text);
      } else if (c == '$') {
        const std::string_view name = ParameterAt(body, k + 1);
        if (!name.empty()) text.refs.emplace_back(name);
        end = k + 1 + name.size();
      }
      const std::string_view part = body.substr(k, end - k);
      if (end - k > 1 && part.find(kPlaceholder) != std::string_view::npos) return Fail(kHereDocSubstitution);
      // Quotes inside a substitution or ${...} leave the reading of what
      // follows less certain.
      if (end - k > 2 && c != '\\' && part.find_first_of("'\"#") != std::string_view::npos) unsure = true;
      out_.append(part);
      k = end;
    }
  }
  size_t SubstitutionInBody(std::string_view body, size_t k, HereDocText& text) {
    Reader sub(body, k, true);
    auto read = sub.Run();
    if (!read.ok()) {
      Fail(read.error().message());
      return body.size();
    }
    text.substitution = true;
    for (auto& c : read->commands) {
      for (auto& r : c.redirects)
        if (r.here_doc >= 0) r.here_doc += static_cast<int>(r_.here_docs.size());
      r_.commands.push_back(std::move(c));
    }
    for (auto& d : read->here_docs) r_.here_docs.push_back(std::move(d));
    r_.double_paren = r_.double_paren || read->double_paren;
    r_.piped_compound = r_.piped_compound || read->piped_compound;
    return sub.end();
  }
  // $(( ... )) or ${ ... }: the names inside, up to the matching end.
  size_t ArithmeticInBody(std::string_view body, size_t k, HereDocText& text) {
    int depth = 0;
    size_t j = k + 3;
    for (; j < body.size(); ++j) {
      if (body[j] == '(') ++depth;
      if (body[j] == ')' && depth-- == 0) break;
    }
    Names(body.substr(k + 3, j - k - 3), text.code_refs);
    return std::min(body.size(), j + 2);
  }
  size_t BraceInBody(std::string_view body, size_t k, HereDocText& text) {
    const BraceHead head = ReadBraceHead(body, k + 2);
    int depth = 0;
    size_t j = k + 2;
    for (; j < body.size(); ++j) {
      if (body.substr(j, 2) == "${") ++depth;
      if (body[j] == '}' && depth-- == 0) break;
    }
    if (!head.name.empty()) (head.plain ? text.refs : text.code_refs).push_back(head.name);
    Names(body.substr(k + 2, j - k - 2), head.plain ? text.refs : text.code_refs);
    return std::min(body.size(), j + 1);
  }
  // Every name or $parameter in `s` (over-counting is harmless: each is
  // only a possible carrier of the text).
  static void Names(std::string_view s, std::vector<std::string>& into) {
    for (size_t k = 0; k < s.size();) {
      std::string_view name = ParameterAt(s, k + (s[k] == '$' ? 1 : 0));
      if (name.empty() || (s[k] != '$' && !NameChar(s[k]))) {
        ++k;
        continue;
      }
      into.emplace_back(name);
      k += name.size() + (s[k] == '$' ? 1 : 0);
    }
  }

  std::string_view t_;
  size_t i_ = 0;
  bool sub_ = false;
  std::string out_;
  std::string error_;
  Reading r_;
  std::vector<Open> stack_;
  std::vector<List> lists_ = std::vector<List>(1);  // one per list of commands open
  std::vector<HereDoc> pending_;                    // opened on the current line
  size_t glued_ = std::string::npos;                // end of a character that cannot end a word
  size_t word_start_ = std::string::npos;           // where the last word read in commands began
  size_t comment_start_ = 0, comment_end_ = std::string::npos;
};

}  // namespace

core::Result<Reading> ReadTemplate(std::string_view tmpl) { return Reader(tmpl).Run(); }

}  // namespace notices::push
