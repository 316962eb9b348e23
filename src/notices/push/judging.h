// The judge of push templates (push/judge.cpp): what the text is in one
// shell, and the walk over a reading's commands. Its parts: the commands
// and variables (push/judge.cpp), wrappers and interpreters
// (push/judge_programs.cpp), code of the sh language with its inputs
// (push/judge_code.cpp), and the files it may write (push/judge_files.cpp).
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/read.h"
#include "notices/push/rules.h"

namespace notices::push {

inline constexpr std::string_view kTextVariable = kBareRef.substr(2, kBareRef.size() - 3);
inline constexpr const char* kName = "通知文本（{message}、$1 或存有它的变量）处于命令名的位置";
inline constexpr const char* kUnreadableName = "命令名含展开或通配符，看不出运行的程序，却收到了通知文本";
inline constexpr const char* kCodeRef = "存有通知文本的变量（或 $1、$@）处于算术、模式或间接引用中";
inline constexpr const char* kVariableName = "通知文本处于变量名的位置";
inline constexpr const char* kStartupFile = "模板写入 shell 或其他程序启动时当作代码读取的文件";
inline constexpr const char* kTextNamesFile = "通知文本决定模板写入的文件（可能是启动时当作代码读取的文件）";
inline constexpr const char* kTooDeep = "嵌套过深的 sh -c 或 eval";

// A name the template hands to something that may write it: a
// redirection's target, or an argument (or assignment) of a command.
struct Named {
  std::string key;  // PathKey of the word
  bool argument = false;
  const Word* word = nullptr;  // null: named in code of a shell it starts or one around it
  bool prefix = false;         // split's prefix: the names of the files it writes begin with it
};

// What the text is in one shell (the template's or one it starts).
struct Context {
  bool positional = true;  // $1, $@, $* hold it
  bool zero = false;       // $0 holds it
  bool input = false;      // every command's input may carry it
  std::set<std::string> variables{std::string(kTextVariable)};
  int depth = 0;
  std::set<std::string> assigned;  // names the template may set, here or around
  bool other_language = false;     // bash, zsh, ksh...: read by this reader only
                                   // while nothing in it is read otherwise
  std::vector<Named> written;      // names it may write, here, around and in code it starts
  // What the programs it starts inherit: the names of variables in their
  // environment ("-a": every variable it sets), and the folders a cd may
  // have moved it to ("?": one this reader cannot tell).
  std::set<std::string> exported;
  std::vector<std::string> folders;

  bool Tainted(std::string_view name) const {
    if (name.empty()) return false;
    if (name == "0") return zero;
    if (name == "@" || name == "*" || (name[0] >= '1' && name[0] <= '9')) return positional;
    return variables.count(std::string(name)) > 0;
  }
};

std::string SecondInterpreter(std::string_view form);
// A path as written, in one spelling: quotes gone, ~ and ${HOME} as $HOME,
// $PWD/ and ./ dropped, "//", "/./" and "x/../" folded.
std::string PathKey(const Word& w);
bool StartupFile(const Word& w);
bool SettingsFile(const Word& w);
// An option word is one of `list`, with its value glued or not ("-ubob",
// "--user=bob", "+cmd" for "+").
bool OptionIn(std::string_view v, std::string_view list);

class Judging {
 public:
  Judging(const Reading& r, Context ctx) : r_(r), ctx_(std::move(ctx)) { FindWrappers(); }

  std::string Run();

 private:
  struct Args {
    const SimpleCommand& c;
    const std::vector<const Word*>& w;
    size_t at;
    bool input, extra;
    const Rule& rule;
    std::string base;
  };
  // An option word: how many words after it belong to it, and what it is.
  struct Option {
    int takes = 0;
    bool code = false, other = false, known = true;
    std::string inline_code;  // -e'...' glued: the code itself
  };

  void Refuse(std::string why) {
    if (why_.empty() && !noting_) why_ = std::move(why);
  }
  // A word named as the program to run, or read as a script or code.
  void Runs(const Word& w) {
    if (noting_) runs_.insert(&w);
  }
  bool FeedsShell(const SimpleCommand& c) const;
  static bool InputRedirected(const SimpleCommand& c);
  // The text may be in it (a substitution may print it).
  bool Holds(const Word& w) const { return w.substitution || Definitely(w); }
  bool Definitely(const Word& w) const;
  bool HereDocHolds(const HereDocText& h) const;
  bool Input(const SimpleCommand& c) const;
  // A file the template writes to: what it holds may be the text
  // (`self`: a word that names it and is not counted).
  bool Written(const Word& file, const Word* self = nullptr) const;
  // A word of code this reader cannot follow that names such a file, or a
  // folder holding one ("").
  std::string WrittenIn(std::string_view code, const Word* self) const;
  static constexpr const char* kCodeSeparators = " \t\n;|&()<>`'\"=,";
  static std::vector<Word> Parts(std::string_view code);
  // The names this reading (and code it starts) hands to something that
  // may write them: found by a walk that notes the words it runs or reads
  // as code instead.
  std::vector<Named> Names() const;
  // A file the template writes, copies or links: a program it made.
  bool Made(const Word& file) const;
  Word Resolved(const Word& w) const;
  // The text may be in it, or it is code that names the text, or it
  // expands a variable the template sets to such code.
  bool Carries(const Word& w) const;
  // An expansion of variables the template never sets: the environment's.
  bool FromOutside(const Word& w) const;
  // The code names a variable holding the text (`positional`: or $1, $@).
  bool NamesText(std::string_view code, bool positional) const;
  void Fill();
  void FillFromEval(const SimpleCommand& c);
  bool ForHolds(const SimpleCommand& c) const;
  void Command(const SimpleCommand& c);
  void Assignment(const Word& w);
  // The variables it exports and the folders it moves to (push/judge_environment.cpp).
  void Inherit();
  void MoveTo(const Word* dir);  // null: a folder this reader cannot tell
  // A variable holding the text in the environment of a command (with
  // `before`, the words set for it alone: NAME=value, env NAME=value).
  std::string Exported(const std::vector<const Word*>& before) const;
  void MakeSees(std::string_view code, const std::string& form);
  // A file written to where programs find code or settings, in any folder
  // a cd may have moved the shell to.
  bool Settings(const Word& file) const;
  // The word holds the text itself, as the placeholder, $1 or a variable
  // set to it (not one set by a substitution, which may print anything).
  bool TextNamed(const Word& w) const;
  // The files the program of w[at...] writes: none such, and split's names.
  void Writes(const std::vector<const Word*>& w, size_t at);
  void Run(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra);

  static bool OneOf(std::string_view w, std::string_view list) { return OptionWords(list, w) > 0; }
  Option ReadOption(const Rule& rule, std::string_view v) const;
  static bool IsOption(const Word& w) { return w.literal && w.value.size() > 1 && w.value[0] == '-'; }
  void Wrapper(const Args& a);
  void Xargs(const Args& a, size_t k, const std::string& replace);
  void Interpreter(const Args& a);
  void Program(const Args& a, const Word& program, bool receives);
  void Awk(const Args& a, const Word& program, bool receives);
  void Make(const Args& a);
  // A program of code in a form that reads data (festival --tts).
  bool DataForm(const Args& a) const;
  static Word SqlValues(const Args& a, const Word& w);
  void Arguments(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra);
  void Data(const Args& a);
  void Remote(const Args& a);
  Context StartedShell() const;
  void Runner(const Args& a);
  void Find(const Args& a);
  void Relay(const Args& a);
  static bool PlainAlias(const Word& w);
  void Aliased(const SimpleCommand& c, const std::vector<const Word*>& w, int depth);

  void Shell(const Args& a);
  void ScriptFile(const Args& a, size_t k, const Context* shell);
  void CodeInput(const Args& a, const Context& inner);
  void HereDocCode(const HereDocText& h, const Context& inner, const std::string& form);
  void OpaqueInput(const Args& a, const std::string& base);
  bool Literal(const Word& w, const std::string& form);
  // `self`: the word as written, when `w` is made from it.
  void Opaque(const Word& w, const std::string& form, const Word* self = nullptr);
  void Mentions(std::string_view code, const std::string& form, const Word* self = nullptr);
  void Code(std::string_view code, Context inner, bool input, const std::string& form);

  const Reading& r_;
  Context ctx_;
  const Word text_ = [] {
    Word w;
    w.literal = w.tail_literal = false;
    w.placeholder = true;
    return w;
  }();
  std::string why_;
  // Commands started from a runner's arguments, already judged (with
  // their input and extra arguments), and words made for them.
  std::set<std::pair<std::vector<const Word*>, int>> started_;
  std::deque<Word> made_;
  std::deque<std::vector<Word>> aliases_;
  int guessed_ = 0;  // inside such a command
  // The walk of Names(): nothing is refused, the words run are noted and
  // so are the names that code it starts may write.
  bool noting_ = false;
  std::set<const Word*> runs_;
  std::vector<Named> inner_names_;
  // Functions whose body runs the words of their call ("$@"), with the
  // commands of the body that hold them (push/judge_functions.cpp).
  void FindWrappers();
  void Call(const std::vector<const SimpleCommand*>& body, const std::vector<const Word*>& w, size_t at, bool input,
            bool extra);
  std::map<std::string, std::vector<const SimpleCommand*>> wrappers_;
  std::set<const SimpleCommand*> wrapped_;
  int calls_ = 0;
};

}  // namespace notices::push
