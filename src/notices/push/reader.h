// Inner pieces of the push template reader (push/read.cpp): the frames
// and lists it keeps while it reads, and the reader itself, whose parts are
// spread over push/read_word.cpp (quotes, expansions and the word being
// read), push/read_command.cpp (each character's step, words joining
// commands) and push/read_heredoc.cpp (here-documents).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/read.h"

namespace notices::push::reader {

inline constexpr const char* kUnbalanced = "引号、括号或 case…esac 未闭合";
inline constexpr const char* kHereDocSubstitution = "here-document 中命令替换、算术或 ${…} 内的 {message}";
inline constexpr const char* kHereDocDelimiter = "带引号的 here-document 结束标记只能由字母、数字、_、.、- 组成";
inline constexpr const char* kHereDocJoin = "here-document 中以反斜杠结尾的行";
inline constexpr const char* kHereDocLine = "here-document 所在行的引号、替换或括号跨行";
inline constexpr const char* kInBacktickHereDoc = "反引号中的 here-document";
inline constexpr const char* kInBacktick = "反引号中的反斜杠、嵌套反引号或注释";
inline constexpr const char* kContinuation = "词中间的续行（行末反斜杠）";
inline constexpr const char* kDollarQuote = "$'…' 引号（各 shell 含义不同）";
inline constexpr const char* kHereString = "<<< 输入";
inline constexpr const char* kPattern = "算术、模式（${…#…} 等）或不在双引号中的命令替换里的 {message}";
inline constexpr const char* kCommandName = "{message} 处于命令名的位置";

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

// Where a case command stands: its word and "in", a pattern (up to its
// ")"), or the commands of a pattern (up to ";;").
enum class CaseAt { Head, Pattern, Body };

struct Open {
  Frame frame;
  int depth = 0;        // open parentheses inside it
  bool text_ok = true;  // ${...}: a default value, where the text is data;
                        // $(...), `...`: the result is not split into words
  bool names = false;   // ${...}: a bare name is a variable (an offset or a
                        // subscript, read as arithmetic)
  CaseAt case_at = CaseAt::Head;
  int words = 0;       // case: words of the head, or of the pattern
  bool paren = false;  // case: the pattern opened with "("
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
  size_t word_from = 0;                    // where it begins in the template
  std::string redirect;                    // the word being read is the target of this
  bool io_number = false;                  // the word being read is the 2 of 2>file
  bool naming = false;                     // the word being read names the command to run
  bool named = false;                      // a word of it named the command
  bool pipe = false;                       // the next command reads the output of this one
  bool after_paren = false;                // a ')' ended the last command
  bool assigning = false;                  // the word being read is NAME=... before the name
  size_t keyword_end = std::string::npos;  // where the last reserved word ended
  bool bracket = false;                    // an unquoted '[' in the word
  int brace = 0;                           // unquoted '{' open in the word
  bool brace_list = false;                 // ...with a ',' or ".." inside
};

inline bool Blank(char c) { return c == ' ' || c == '\t'; }
inline bool WordEnd(char c) {
  return Blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
inline bool Separator(char c) { return c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')'; }
inline bool Digit(char c) { return c >= '0' && c <= '9'; }

bool PlainDelimiter(std::string_view d);

inline bool OneOf(std::string_view w, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (w == s) return true;
  return false;
}

// The parameter named at `at` ("HOME", "1", "@"...) and its length; empty
// when none is.
std::string_view ParameterAt(std::string_view s, size_t at);

// The head of a ${...} at `at` (just after the brace): its parameter, and
// what follows it. The parameter's value is data when it is expanded, used
// for its length or as the subject of a trim, substring or replacement;
// what follows is data only for a default value (or nothing): otherwise it
// is a pattern, or arithmetic for an offset or a subscript. An indirection,
// a transformation (${NAME@...}) or an unknown form reads the value as more
// than data.
struct BraceHead {
  std::string name;
  size_t end = 0;      // where the parameter's name ends
  bool plain = false;  // a default value or nothing follows
  bool sets = false;   // ${NAME=...} or ${NAME:=...}
  bool code = false;   // the value is read as more than data
  bool names = false;  // a bare name after the parameter is a variable
};
BraceHead ReadBraceHead(std::string_view s, size_t at);

// The form of another shell that a "$" at `at` begins ("$[", "${(", "$~x"...),
// with why; nullptr when bash, zsh and ksh read it as sh does.
const char* DollarForm(std::string_view s, size_t at);

class Reader {
 public:
  // `sub`: read only the command substitution at `from` (one inside an
  // expanded here-document body).
  Reader(std::string_view t, size_t from = 0, bool sub = false) : t_(t), i_(from), sub_(sub) {}

  core::Result<Reading> Run();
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

  List& Cur() { return lists_.back(); }

  // --- Quotes, expansions and the word being read (push/read_word.cpp)
  // How the frames above the list's own stand: 1 plain, 2 inside double
  // quotes, 0 inside an expansion, 3 inside arithmetic, a pattern or the
  // like (where a parameter is read as more than data).
  int Level() const;
  void Literal(char c, bool quoted);
  void Marker();
  void Ref(std::string_view name, bool code = false);
  void Push(Frame f, size_t n);
  void Pop(size_t n = 1);
  bool AtWordStart() const;
  // The word `w` stands here as a whole word.
  bool AtWord(std::string_view w) const;
  // At the place of a command's first word: after an operator, a line
  // break, the start of a command substitution or a reserved word in
  // command position (not in a case head or pattern).
  bool AtCommandStart() const;
  // The text goes in here.
  void Placed();
  void Placeholder();
  void Comment();
  // `...`, $( ... ), ${ ... }, which nest in every frame, and $NAME.
  void Expansion(char c);
  // A name read as a variable where the text would be more than data.
  void Identifier();
  // Parentheses nest until the closing "))"; names are variables.
  void Arithmetic(char c);
  // A backslash before the placeholder keeps the meaning it has before a
  // "{": it vanishes outside double quotes and stays inside them. A line
  // continuation goes (the shell removes it) where it stands between
  // words, or inside quotes where no two characters join into syntax.
  void Backslash();
  // '...': the placeholder closes the quotes, puts the quoted reference
  // and opens them again.
  void SingleQuoted();

  // --- Each step, and words joining commands (push/read_command.cpp)
  void Step();
  void Keyword(size_t n);
  // A word begins in a list of commands: it names the command to run when
  // it is the first word of one, or follows only assignments (NAME=...)
  // and redirections there ("X=1 >log {message}" runs the text).
  void WordStarts();
  // Where a case command's first pattern (or one after ";;") begins.
  bool AtPatternStart() const;
  void CaseEnters(CaseAt at);
  // The operator before the word about to begin when it is a
  // redirection's target (">", "<&", ">|"...).
  std::string RedirectOp() const;
  // The digits of 2>file, which name a file descriptor.
  bool IoNumber() const;
  // The word just read (ended by a blank or an operator) joins its command.
  void EndWord();
  // The end of a simple command at an operator or a line break.
  void EndCommand(char c, bool at_end = false);

  // --- Forms that other shells read otherwise (push/read_shells.cpp)
  // Notes the form that begins here when bash, zsh or ksh read it otherwise
  // than sh does.
  void OtherShells();
  // The same for a word about to name a command, and for the command `cmd`
  // that an operator `c` ends.
  void OtherShellsAtName();
  void OtherShellsAtEnd(const SimpleCommand& cmd, char c);
  // An unquoted literal character of the word: a brace expansion's "{",
  // ",", ".." or "}".
  void BraceExpansion(char c);
  void Other(std::string_view why);

  // --- Here-documents (push/read_heredoc.cpp)
  // A line break: the bodies of the here-documents opened on this line
  // follow it, when it ends the line of the command that opened them.
  void Newline();
  // << or <<- and the delimiter word, whose quoting decides whether the
  // body is expanded.
  void HereDocOperator();
  // The body lines up to the delimiter line (or the end of the template).
  void HereDocBody(const HereDoc& h);
  void WriteBody(const HereDoc& h, std::string_view body);
  // An expanded body: quotes are plain characters here, but a command
  // substitution is read as commands again (a placeholder has no safe
  // place there, nor in arithmetic or inside ${...}, which may be a
  // pattern).
  void ExpandedBody(std::string_view body, HereDocText& text);
  size_t SubstitutionInBody(std::string_view body, size_t k, HereDocText& text);
  // $(( ... )) or ${ ... }: the names inside, up to the matching end.
  size_t ArithmeticInBody(std::string_view body, size_t k, HereDocText& text);
  size_t BraceInBody(std::string_view body, size_t k, HereDocText& text);
  // Every name or $parameter in `s` (over-counting is harmless: each is
  // only a possible carrier of the text).
  static void Names(std::string_view s, std::vector<std::string>& into);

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

}  // namespace notices::push::reader
