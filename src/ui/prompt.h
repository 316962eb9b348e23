// Interactive prompts of human mode: the list picker, the yes/no confirm
// and the next-step menu. They draw inline on standard error and read keys
// from the controlling terminal (/dev/tty), so they work with standard input
// redirected. Without a terminal the picker answers "" and the confirm false.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/display_hint.h"

namespace ui {

// One picker row. The value "__noop__" marks a separator the cursor skips.
struct SelectOption {
  std::string label;
  std::string value;
  std::string desc;
};

inline constexpr const char* kNoopValue = "__noop__";

// Rows divided into named tabs; panel i starts at start_indices[i].
struct PanelConfig {
  std::vector<std::string> names;
  std::vector<int> start_indices;
};

// Enables "[" (previous page), "]" (next page) and "s" (sort toggle).
struct PageNav {
  bool has_prev = false;
  bool has_next = false;
  bool has_sort_toggle = false;
};

// Picker answers besides a row's value. Every caller must handle all of them
// (treat any it does not act on as cancel) and never send one to the service:
inline constexpr const char* kPickBack = "";                       // esc, "b", ctrl+c while searching, no terminal
inline constexpr const char* kPickQuit = "__quit__";               // "q", ctrl+c
inline constexpr const char* kPickHome = "__home__";               // "h"
inline constexpr const char* kPickMivoHome = "__mivo_home__";      // "H"
inline constexpr const char* kPickGuildHome = "__guild_home__";    // "r"
inline constexpr const char* kPickPrev = "__prev__";               // "[" with PageNav::has_prev
inline constexpr const char* kPickNext = "__next__";               // "]" with PageNav::has_next
inline constexpr const char* kPickSortToggle = "__sort_toggle__";  // "s" with has_sort_toggle

// True for every special answer above except a row value ("" included).
bool IsPickerNavigation(const std::string& result);

std::string PromptSelect(const std::string& title, const std::vector<SelectOption>& options,
                         const std::string& current);
std::string PromptSelectPaged(const std::string& title, const std::vector<SelectOption>& options,
                              const std::string& current, const std::optional<PageNav>& nav);
std::string PromptSelectPanel(const std::string& title, const std::vector<SelectOption>& options,
                              const std::string& current, const std::optional<PageNav>& nav,
                              const std::optional<PanelConfig>& panels);

// Yes/no with "确认" preselected; esc, ctrl+c or no terminal answer false.
bool PromptConfirm(const std::string& question);

// "Next steps:" and a picker over the actions plus "Done (exit)"; the chosen
// action, or none.
std::optional<core::Action> PromptNextAction(const std::vector<core::Action>& actions);

}  // namespace ui
