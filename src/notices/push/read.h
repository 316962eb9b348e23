// A push command template read as /bin/sh reads it: the script it becomes
// (each "{message}" written as a reference to the text's variable) and its
// simple commands, with what each word is made of, for the judge
// (push/judge.cpp) to decide where the text can go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace notices::push {

// One word of a simple command.
struct Word {
  std::string raw;            // as written
  std::string value;          // its literal characters, quotes removed
  bool literal = true;        // nothing in it but literal characters
  bool placeholder = false;   // holds "{message}"
  bool substitution = false;  // holds $(...) or `...`
  bool tail_literal = true;   // the part after its last '/' is literal
  // Parameters it expands where their value is data ("HOME", "1", "@"),
  // and those it expands as arithmetic, a pattern or an indirection.
  std::vector<std::string> refs, code_refs;
  // Parameters ${NAME=...} and ${NAME:=...} set.
  std::vector<std::string> sets;

  // The program a word names: the part after the last '/'.
  std::string Base() const { return value.substr(value.rfind('/') + 1); }
};

struct Redirect {
  std::string op;     // "<", ">>", "<&", "<<" (here-document)...
  Word target;        // empty for a here-document
  int here_doc = -1;  // index in Reading::here_docs
};

struct HereDocText {
  std::string body;    // as written
  bool expand = true;  // the delimiter is unquoted
  bool placeholder = false;
  bool substitution = false;
  std::vector<std::string> refs, code_refs;
};

struct SimpleCommand {
  std::vector<Word> assignments;  // NAME=value before the name
  std::vector<Word> words;        // the name and its arguments
  std::vector<Redirect> redirects;
  bool piped = false;         // reads the output of the command before it
  bool after_closer = false;  // follows }, ), done, fi or esac: its
                              // redirections belong to a compound command
};

struct Reading {
  std::string script;  // the template with the text's references written in
  std::vector<SimpleCommand> commands;
  std::vector<HereDocText> here_docs;
  std::vector<std::string> functions;  // names of the functions it defines
  bool piped_compound = false;         // a pipe feeds a compound command
  bool double_paren = false;           // holds "((" (arithmetic in bash, ksh, zsh)
  bool placed = false;                 // a placeholder was put in the script
  // Forms that bash, zsh or ksh read otherwise than sh does ("$[", "|&",
  // "<(", "=(", a brace expansion, "${(e)..."), one short reason each: code
  // for such a shell is judged by this reading only while it has none.
  std::vector<std::string> other_shell_forms;
  // For the added "--message": where a comment on the last line begins in
  // the script (npos: none), the end of the last here-document's delimiter
  // line, where the last command of the top level begins, and whether the
  // template ends inside a here-document.
  size_t trailing_comment = std::string::npos;
  size_t here_doc_end = std::string::npos;
  size_t last_command = 0;
  bool ends_in_here_doc = false;
};

// A form of other_shell_forms that /bin/sh cannot read at all.
bool ShCannotRead(std::string_view form);

// The template read, or the reason it cannot be read for certain.
core::Result<Reading> ReadTemplate(std::string_view tmpl);

// The text's reference where the shell splits words and where it does not.
inline constexpr std::string_view kBareRef = "${MIVOCLI_NOTICE_TEXT}";
inline constexpr std::string_view kQuotedRef = "\"${MIVOCLI_NOTICE_TEXT}\"";
inline constexpr std::string_view kPlaceholder = "{message}";

bool NameChar(char c);
// A NAME=... word.
bool StartsWithAssignment(std::string_view s);

// Why the commands read would hand the text to code ("" when they do not).
std::string Judge(const Reading& r);

}  // namespace notices::push
