// Forms that bash, zsh or ksh read otherwise than sh does. The reading of a
// template is the one /bin/sh makes, and these forms change nothing in it;
// they are noted, one reason each, so that code given to such a shell is
// judged by this reading only while it holds none of them.
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/reader.h"

namespace notices::push::reader {

namespace {

constexpr const char* kDollarBracket = "$[…]：bash、zsh 中为算术";
constexpr const char* kZshBrace = "${ 后跟 (、~、=、^、+、空白、| 等：zsh 的参数标志、ksh 的命令替换";
constexpr const char* kIndirect = "${!NAME}：bash 中为间接引用，ksh 中为变量名";
constexpr const char* kZshDollar = "$~NAME、$=NAME、$^NAME、$+NAME、$#NAME 或 ${$…}：zsh 的参数形式";
constexpr const char* kZshSubscript = "$NAME[…]：zsh 中为下标";
constexpr const char* kAtOperator = "${NAME@…}：bash 中按运算符改写（@P 当作提示符展开，会运行命令替换）";
constexpr const char* kLocaleQuote = "$\"…\"：bash 中按语言环境翻译";
constexpr const char* kPipeBoth = "|&：bash、zsh 中连同标准错误送入管道，ksh 中为协进程";
constexpr const char* kProcessSub = "<(…) 或 >(…)：bash、zsh、ksh 中为进程替换";
constexpr const char* kEquals = "词首的 =（=(…)、=NAME）：zsh 中为进程替换或命令的路径";
constexpr const char* kBothOutputs = "&>：bash、zsh 中同时重定向标准输出与标准错误";
constexpr const char* kDupWord = ">&WORD 或 <&WORD（不是数字或 -）：bash、zsh 中为文件，ksh 中为协进程";
constexpr const char* kClobber = ">!：zsh 中为强制覆盖";
constexpr const char* kCaseGoOn = ";&、;;& 或 ;|：bash、zsh、ksh 中 case 继续执行下一分支";
constexpr const char* kDisown = "&| 或 &!：zsh 中为后台执行并脱离";
constexpr const char* kDoubleParen = "((…))：bash、zsh、ksh 中为算术命令";
constexpr const char* kBraceExpansion = "{a,b} 或 {1..3}：bash、zsh、ksh 中展开为多个词";
constexpr const char* kArrayAssign = "NAME+=… 或 NAME[…]=…：bash、zsh、ksh 中为赋值";
constexpr const char* kParenAfterWord = "词后的 (：bash、zsh、ksh 中为数组、通配限定符、扩展通配或简写的循环";
constexpr const char* kAnonymous = "()：zsh 中为匿名函数";
constexpr const char* kRedirectOnly =
    "只有重定向的命令：zsh 中运行 cat 或分页程序，$(<FILE) 在 bash、zsh、ksh 中读入文件";
constexpr const char* kFdVariable = "{NAME}> 或 {NAME}<：bash、zsh、ksh 中把文件描述符存入变量";

// Reserved words and command prefixes of other shells, read by sh as the
// names of commands.
constexpr std::string_view kOtherKeywords[] = {"[[",      "function",  "select", "coproc", "repeat",
                                               "foreach", "nocorrect", "noglob", "-"};

}  // namespace

const char* DollarForm(std::string_view s, size_t at) {
  // next() gives '\0' beyond the end, so every lookahead below stays inside s.
  const auto next = [&](size_t k) { return at + k < s.size() ? s[at + k] : '\0'; };
  if (next(1) == '[') return kDollarBracket;
  if (next(1) == '"') return kLocaleQuote;
  // "$#1" is not flagged, because sh reads it as $# followed by 1. "$#x" and "$~x" are flagged.
  if (std::string_view("~=^+#").find(next(1)) != std::string_view::npos && next(1) != '\0' &&
      (NameChar(next(2)) || next(2) == '{') && !(next(1) == '#' && Digit(next(2))))
    return kZshDollar;
  if (next(1) == '{') {
    const char c = next(2);
    if (c == '!' && (NameChar(next(3)) || next(3) == '@' || next(3) == '*')) return kIndirect;
    if (c == '$' && (NameChar(next(3)) || next(3) == '{' || next(3) == '(')) return kZshDollar;
    // After "${", anything other than a name character, one of "@*#?$!-", or '}' is flagged.
    // Examples: "${(" or "${ ".
    if (!NameChar(c) && std::string_view("@*#?$!-}").find(c) == std::string_view::npos) return kZshBrace;
    if (const std::string_view name = ParameterAt(s, at + 2); !name.empty() && next(2 + name.size()) == '@')
      return kAtOperator;
  }
  // "$x[1]" is flagged. A name that begins with a digit, as in "$1[", is not.
  if (const std::string_view name = ParameterAt(s, at + 1);
      !name.empty() && NameChar(name[0]) && !Digit(name[0]) && next(1 + name.size()) == '[')
    return kZshSubscript;
  return nullptr;
}

// Each reason is kept once; a repeat is found by comparing its text with every reason already
// noted.
void Reader::Other(std::string_view why) {
  for (const auto& w : r_.other_shell_forms)
    if (w == why) return;
  r_.other_shell_forms.emplace_back(why);
}

void Reader::OtherShells() {
  const char c = t_[i_];
  // Inside arithmetic, only "$[" is noted; the other dollar forms are checked only outside
  // arithmetic.
  if (c == '$' && Top() != Frame::Arith) {
    if (const char* why = DollarForm(t_, i_)) Other(why);
  }
  if (c == '$' && Top() == Frame::Arith && At("$[")) Other(kDollarBracket);
  if (!InCommands()) return;
  // When the last copied character is '<' or '>', the current '|' or '&' belongs to a redirection
  // operator such as ">|" or ">&". The pipe, both-outputs and disown checks then skip it.
  const char before = out_.empty() ? '\n' : out_.back();
  const bool redirection = before == '<' || before == '>';
  if (At("|&") && !redirection) Other(kPipeBoth);
  if (At("&>") && !redirection) Other(kBothOutputs);
  if ((At("&|") || At("&!")) && !redirection) Other(kDisown);
  if (At("<(") || At(">(")) Other(kProcessSub);
  if (At(">!")) Other(kClobber);
  if (At(";&") || At(";|")) Other(kCaseGoOn);
  // ">&file" is flagged. ">&2" and ">& -" are not, because blanks are skipped before the target is
  // looked at.
  if (c == '&' && redirection) {
    const size_t k = t_.find_first_not_of(" \t", i_ + 1);
    if (k != std::string_view::npos && !Digit(t_[k]) && t_[k] != '-') Other(kDupWord);
  }
  // "((" counts only when the first '(' did not end at glued_. So an escaped "\(" followed by '('
  // is not flagged.
  if (c == '(' && before == '(' && out_.size() != glued_) Other(kDoubleParen);
  if (c == '=' && AtWordStart() && i_ + 1 < t_.size() && (!WordEnd(t_[i_ + 1]) || t_[i_ + 1] == '(')) Other(kEquals);
  // {fd}>file
  if (c == '{' && AtWordStart()) {
    // At least one name character must stand between the braces: "{fd}>log" is flagged, "{}>log"
    // is not.
    size_t k = i_ + 1;
    while (k < t_.size() && NameChar(t_[k])) ++k;
    if (k > i_ + 1 && k + 1 < t_.size() && t_[k] == '}' && (t_[k + 1] == '<' || t_[k + 1] == '>')) Other(kFdVariable);
  }
}

void Reader::OtherShellsAtName() {
  for (auto w : kOtherKeywords)
    if (AtWord(w)) Other(std::string(w) + " 作命令名：bash、zsh 或 ksh 中为关键字或命令前缀");
  size_t k = i_;
  while (k < t_.size() && NameChar(t_[k])) ++k;
  // "x+=1" and "a[2]=v" are flagged. A run that begins with a digit is not.
  if (k > i_ && !Digit(t_[i_]) && (t_.substr(k, 2) == "+=" || t_.substr(k, 1) == "[")) Other(kArrayAssign);
}

void Reader::OtherShellsAtEnd(const SimpleCommand& cmd, char c) {
  // For any end other than '(', only a command made of nothing but redirections is noted, unless
  // after_closer is set.
  if (c != '(') {
    if (cmd.words.empty() && cmd.assignments.empty() && !cmd.redirects.empty() && !cmd.after_closer)
      Other(kRedirectOnly);
    return;
  }
  const size_t next = t_.find_first_not_of(" \t", i_ + 1);
  const bool empty_parens = next != std::string_view::npos && t_[next] == ')';
  const bool empty = cmd.words.empty() && cmd.assignments.empty() && cmd.redirects.empty();
  // name() is a function everywhere; "()" alone, or "(" after other words,
  // is not sh.
  if (empty ? empty_parens : !(empty_parens && cmd.words.size() == 1 && cmd.assignments.empty()))
    Other(empty ? kAnonymous : kParenAfterWord);
}

void Reader::BraceExpansion(char c) {
  List& l = Cur();
  if (c == '{') ++l.brace;
  // The second '.' of ".." is found by looking at the template character before it. brace_list is
  // not cleared when a brace closes, so "{a,b}" and "{x}" are both flagged at their '}'.
  if (l.brace > 0 && (c == ',' || (c == '.' && i_ > 0 && t_[i_ - 1] == '.'))) l.brace_list = true;
  if (c == '}' && l.brace > 0) {
    --l.brace;
    if (l.brace_list) Other(kBraceExpansion);
  }
}

}  // namespace notices::push::reader

namespace notices::push {

// Of all the noted reasons, only process substitution counts as one sh cannot read; the check
// compares text.
bool ShCannotRead(std::string_view form) { return form == reader::kProcessSub; }

}  // namespace notices::push
