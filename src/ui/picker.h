// The list picker's model: a vim-style menu over SelectOption rows with
// search, panels (tabs) and page navigation. Driven by RunLoop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/loop.h"
#include "ui/prompt.h"

namespace ui {

class VimSelect : public LoopModel {
 public:
  VimSelect(std::string title, std::vector<SelectOption> items, const std::string& current,
            const std::optional<PageNav>& nav, std::optional<PanelConfig> panel);

  void Update(const Msg& msg) override;
  std::string View() const override;
  bool Done() const override { return done; }

  // The picker's answer once done: "__quit__" when cancelled, else `chosen`.
  std::string Result() const { return cancelled ? kPickQuit : chosen; }

  std::string title;
  std::vector<SelectOption> items;
  int cursor = 0;
  int offset = 0;
  int page_size = 10;
  int width = 0;
  int height = 0;
  bool searching = false;
  std::string query;
  bool has_prev = false;
  bool has_next = false;
  bool has_sort_toggle = false;
  std::optional<PanelConfig> panel;
  std::string chosen;
  bool cancelled = false;
  bool done = false;

  void NormalKey(const Key& k);
  void SearchKey(const Key& k);
  void Move(int d);
  void MovePage(int d);
  void JumpToPanel(int d);
  void JumpToMatch();
  void NextMatch(int d);
  std::pair<int, int> CurrentPanelRange() const;  // [start, end)
  int CurrentPanelIndex() const;
  void SkipNoop(int step);
  void SkipNoopInRange(int dir, int start, int end);
  void ClampScroll();

 private:
  int Count() const { return static_cast<int>(items.size()); }
  bool IsNoop(int i) const { return items[static_cast<size_t>(i)].value == kNoopValue; }
  bool Matches(int i) const;
  bool HasPanels() const { return panel && panel->start_indices.size() >= 2; }
  bool ShowTabs() const { return panel && panel->names.size() > 1; }
};

}  // namespace ui
