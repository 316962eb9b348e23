/*
 * Builds shell completion scripts and the `completion` command that prints them. Four raw-string
 * templates, one per shell, hold @NAME@ and @FUNC@ placeholders. Fill swaps in the program name
 * and a function-safe form of it, and CompletionScript picks the template by shell name. The
 * command's run handler writes the chosen script to standard output. Each script calls the program
 * back with `__complete` and reads the candidate lines and the final directive line described
 * below.
 */
#include "cmd/completion.h"

#include <cctype>
#include <ostream>

#include "core/cli.h"
#include "core/io.h"

namespace cmd {

namespace {

// Every script asks `<program> __complete <words before the cursor> <word
// under the cursor>` and reads one candidate per line ("name<TAB>help"),
// then a last line ":<directive>" (bit 4: do not offer file names).

constexpr const char* kBash = R"SCRIPT(# bash completion for @NAME@
__@FUNC@_complete() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local -a words=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
    local out
    out=$("${COMP_WORDS[0]}" __complete "${words[@]}" "$cur" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<< "$out"
    local n=${#lines[@]}
    (( n > 0 )) || return 0
    local directive="${lines[n-1]#:}"
    [[ "$directive" =~ ^[0-9]+$ ]] || directive=0
    COMPREPLY=()
    local i line
    for (( i = 0; i < n - 1; i++ )); do
        line="${lines[i]}"
        [[ -n "$line" ]] && COMPREPLY+=("${line%%$'\t'*}")
    done
    if (( directive & 4 )); then
        compopt +o default 2>/dev/null
    elif (( ${#COMPREPLY[@]} == 0 )); then
        compopt -o default 2>/dev/null
    fi
    return 0
}
complete -o default -F __@FUNC@_complete @NAME@
)SCRIPT";

// The words from index 2 through CURRENT are passed, so the word under the cursor goes last.
// Colons in names are escaped because _describe treats ":" as the name/description separator. With
// no candidates, file completion through _files is offered unless directive bit 4 is set.
constexpr const char* kZsh = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
_@FUNC@() {
    local out line name desc directive
    local -a lines cands
    out=$("${words[1]}" __complete "${(@)words[2,CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    (( ${#lines} > 0 )) || return 1
    directive=${lines[-1]#:}
    [[ $directive == <-> ]] || directive=0
    for line in "${(@)lines[1,-2]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        if [[ $name == $line ]]; then
            cands+=("${name//:/\\:}")
        else
            desc=${line#*$'\t'}
            cands+=("${name//:/\\:}:${desc}")
        fi
    done
    if (( ${#cands} > 0 )); then
        _describe -t values '@NAME@' cands
        return 0
    fi
    (( directive & 4 )) && return 1
    _files
}
if (( $+functions[compdef] )); then
    compdef _@FUNC@ @NAME@
fi
)SCRIPT";

// Bit 4 is tested arithmetically: directive % 8 - directive % 4 leaves only that bit's value. For
// directive 6 that is 6 - 2 = 4, so no paths are offered. For directive 3 it is 3 - 3 = 0, so
// paths are completed. Candidate lines are printed unchanged, and fish reads text after a tab as
// the description.
constexpr const char* kFish = R"SCRIPT(# fish completion for @NAME@
function __@FUNC@_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l cur (commandline -ct)
    set -l out (@NAME@ __complete $words "$cur" 2>/dev/null)
    or return
    set -l n (count $out)
    test $n -gt 0
    or return
    set -l directive (string replace -r '^:' '' -- $out[$n])
    set -e out[$n]
    if test (count $out) -gt 0
        printf '%s\n' $out
    else if test (math "$directive % 8 - $directive % 4") -eq 0
        __fish_complete_path "$cur"
    end
end
complete -c @NAME@ -f -a '(__@FUNC@_complete)'
)SCRIPT";

// When the cursor is inside a word, that word is also the last command element, so it is dropped
// from the elements and sent separately. An empty current word is sent as '""' so the program
// still gets a final argument. The directive line is skipped, so this script ignores directives. A
// line without a tab uses its name as the tooltip.
constexpr const char* kPowerShell = R"SCRIPT(# PowerShell completion for @NAME@
Register-ArgumentCompleter -Native -CommandName '@NAME@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() })
    if ($wordToComplete -ne '' -and $elements.Count -gt 0) {
        $elements = @($elements | Select-Object -First ($elements.Count - 1))
    }
    $current = $wordToComplete
    if ($current -eq '') { $current = '""' }
    $out = @(& '@NAME@' __complete @elements $current 2>$null)
    if ($out.Count -eq 0) { return }
    $results = @()
    foreach ($line in $out) {
        if ($line -like ':*' -or $line -eq '') { continue }
        $parts = $line -split "`t", 2
        $tip = $parts[0]
        if ($parts.Count -gt 1) { $tip = $parts[1] }
        $results += [System.Management.Automation.CompletionResult]::new($parts[0], $parts[0], 'ParameterValue', $tip)
    }
    $results
}
)SCRIPT";

// func replaces every byte that is not ASCII alphanumeric with '_', for example "my-cli" becomes
// "my_cli", so it fits in shell function names. Each byte of a multi-byte character becomes its
// own '_'. The unsigned char cast keeps std::isalnum defined for bytes above 127.
std::string Fill(std::string s, const std::string& name) {
  std::string func;
  for (char c : name) func += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  auto replace = [&](const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains the
    // placeholder is not expanded again.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
      s.replace(p, from.size(), to);
  };
  // @FUNC@ is replaced first, so a name that itself contains "@FUNC@" is left literal when it is
  // inserted in the second pass.
  replace("@FUNC@", func);
  replace("@NAME@", name);
  return s;
}

}  // namespace

// The shell name must match exactly and is case-sensitive. Any other value gives "", although the
// command's argument checks already limit it to the four names.
std::string CompletionScript(const std::string& shell, const std::string& name) {
  if (shell == "bash") return Fill(kBash, name);
  if (shell == "zsh") return Fill(kZsh, name);
  if (shell == "fish") return Fill(kFish, name);
  if (shell == "powershell") return Fill(kPowerShell, name);
  return "";
}

std::unique_ptr<core::cli::Command> NewCompletionCommand(const std::string& name) {
  auto c = std::make_unique<core::cli::Command>("completion [bash|zsh|fish|powershell]", "生成 shell 补全脚本");
  std::string lng = "生成指定 shell 的自动补全脚本。\n";
  // Each pair is a heading and a command template that must contain "%s" for the program name.
  // l.find would return npos without it, and replace at npos throws std::out_of_range.
  const std::pair<const char*, const char*> blocks[] = {
      {"# Bash (当前 session)", "source <(%s completion bash)"},
      {"# Bash (永久, 加到 ~/.bashrc)", "echo 'source <(%s completion bash)' >> ~/.bashrc"},
      {"# Zsh (当前 session)", "source <(%s completion zsh)"},
      {"# Zsh (永久, 加到 ~/.zshrc)", "echo 'source <(%s completion zsh)' >> ~/.zshrc"},
      {"# Fish", "%s completion fish | source"},
      {"# PowerShell", "%s completion powershell | Out-String | Invoke-Expression"},
  };
  for (const auto& [title, line] : blocks) {
    std::string l = line;
    l.replace(l.find("%s"), 2, name);
    // The result is a two-space-indented heading and command per shell, after the intro line.
    lng += "\n  " + std::string(title) + "\n  " + l + "\n";
  }
  c->SetLong(lng);
  c->disable_flags_in_use_line = true;
  c->valid_args = {"bash", "zsh", "fish", "powershell"};
  // ExactArgs(1) and OnlyValidArgs are combined against valid_args. run depends on these checks,
  // because it reads args[0] without a guard.
  c->args = core::cli::MatchAll({core::cli::ExactArgs(1), core::cli::OnlyValidArgs});
  // name is captured by value because the lambda outlives this call.
  c->run = [name](core::cli::Command&, const std::vector<std::string>& args) -> core::Error {
    core::Stdout() << CompletionScript(args[0], name);
    // The flush makes sure the whole script reaches a `source` pipe before the process ends.
    core::Stdout().flush();
    return core::Error();
  };
  return c;
}

}  // namespace cmd
