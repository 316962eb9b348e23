/*
 * Runs the interactive prompts through RunLoop: each prompt builds a LoopModel (the ConfirmForm
 * here, or the picker's VimSelect), runs it and reads its answer afterwards. The three select
 * functions all funnel into PromptSelectPanel, which answers "" when there are no options or
 * RunLoop fails. PromptNextAction reuses the plain select over the actions plus a closing row and
 * maps the picked value back to its action by command.
 */
#include "ui/prompt.h"

#include <ostream>

#include "core/io.h"
#include "ui/loop.h"
#include "ui/picker.h"
#include "ui/render.h"

namespace ui {
namespace {

// The yes/no form: the question, then "确认" and "取消" side by side.
class ConfirmForm : public LoopModel {
 public:
  explicit ConfirmForm(std::string question) : question_(SanitizeForTerminal(question)) {}

  // Non-key messages are ignored. Esc and ctrl+c end with aborted_ set; Enter submits whichever
  // button is highlighted; arrows and tab keys flip it.
  void Update(const Msg& msg) override {
    if (msg.type != Msg::Type::Key) return;
    const Key& k = msg.key;
    switch (k.type) {
      case KeyType::CtrlC:
      case KeyType::Esc:
        aborted_ = done_ = true;
        return;
      case KeyType::Enter:
        done_ = true;
        return;
      case KeyType::Left:
      case KeyType::Right:
      case KeyType::Tab:
      case KeyType::ShiftTab:
        yes_ = !yes_;
        return;
      default:
        break;
    }
    // Only single-byte rune input counts here: h and l flip the highlight like the arrows, while y
    // and n answer at once without Enter.
    if (k.type != KeyType::Runes || k.text.size() != 1) return;
    switch (k.text[0]) {
      case 'h':
      case 'l':
        yes_ = !yes_;
        break;
      case 'y':
      case 'Y':
        yes_ = true, done_ = true;
        break;
      case 'n':
      case 'N':
        yes_ = false, done_ = true;
        break;
      default:
        break;
    }
  }

  std::string View() const override {
    // Once done the form collapses to one line, the question plus the chosen label; an aborted
    // form draws nothing.
    if (done_) return aborted_ ? "" : kTitleStyle.Render(question_) + " " + kAccentStyle.Render(yes_ ? "确认" : "取消");
    auto button = [](const char* label, bool on) {
      return on ? kAccentStyle.Render(std::string("[ ") + label + " ]")
                : kDimStyle.Render(std::string("  ") + label + "  ");
    };
    return kTitleStyle.Render(question_) + "\n" + button("确认", yes_) + "  " + button("取消", !yes_) + "\n" +
           kDimStyle.Render("←/→ 切换  enter 提交  y/n 是/否  esc 取消");
  }

  bool Done() const override { return done_; }
  bool Answered() const { return done_ && !aborted_; }
  bool Answer() const { return Answered() && yes_; }

 private:
  std::string question_;
  bool yes_ = true;
  bool done_ = false;
  bool aborted_ = false;
};

}  // namespace

bool IsPickerNavigation(const std::string& result) {
  for (const char* v :
       {kPickBack, kPickQuit, kPickHome, kPickMivoHome, kPickGuildHome, kPickPrev, kPickNext, kPickSortToggle})
    if (result == v) return true;
  return false;
}

std::string PromptSelectPanel(const std::string& title, const std::vector<SelectOption>& options,
                              const std::string& current, const std::optional<PageNav>& nav,
                              const std::optional<PanelConfig>& panels) {
  // With no rows the picker is not run, and the answer equals kPickBack, the same as esc or no
  // terminal.
  if (options.empty()) return "";
  VimSelect model(title, options, current, nav, panels);
  if (!RunLoop(model)) return "";
  return model.Result();
}

std::string PromptSelectPaged(const std::string& title, const std::vector<SelectOption>& options,
                              const std::string& current, const std::optional<PageNav>& nav) {
  return PromptSelectPanel(title, options, current, nav, std::nullopt);
}

std::string PromptSelect(const std::string& title, const std::vector<SelectOption>& options,
                         const std::string& current) {
  return PromptSelectPanel(title, options, current, std::nullopt, std::nullopt);
}

bool PromptConfirm(const std::string& question) {
  ConfirmForm form(question);
  if (!RunLoop(form)) return false;
  if (form.Answered()) {  // the answered question stays on screen
    // The final frame is the collapsed answer line; this line feed ends it so later output starts
    // below. Aborted forms draw nothing and get none.
    core::Stderr() << "\n";
    core::Stderr().flush();
  }
  return form.Answer();
}

std::optional<core::Action> PromptNextAction(const std::vector<core::Action>& actions) {
  if (actions.empty()) return std::nullopt;
  core::Stderr() << kTitleStyle.Render("Next steps:") << "\n";
  core::Stderr().flush();
  std::vector<SelectOption> rows;
  // Each action becomes a row whose value and description are its command, so the picked value
  // identifies the action.
  for (const auto& a : actions) rows.push_back({a.label, a.command, a.command});
  rows.push_back({"Done (exit)", "__done__", ""});
  std::string picked = PromptSelect("What would you like to do next?", rows, "");
  // Any other navigation answer falls into the search below and yields none unless an action has
  // that exact command.
  if (picked.empty() || picked == "__done__") return std::nullopt;
  // With duplicate commands the first such action wins.
  for (const auto& a : actions)
    if (a.command == picked) return a;
  return std::nullopt;
}

}  // namespace ui
