#include "ui/picker.h"

#include <algorithm>

#include "core/format.h"
#include "core/utf8.h"
#include "ui/render.h"

namespace ui {
namespace {

std::string Lower(const std::string& s) { return core::ToLowerUnicode(s); }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// One typed character of exactly one byte (with or without alt), else 0.
char SingleByte(const Key& k) {
  if (k.type == KeyType::Runes && k.text.size() == 1) return k.text[0];
  return 0;
}

}  // namespace

VimSelect::VimSelect(std::string t, std::vector<SelectOption> rows, const std::string& current,
                     const std::optional<PageNav>& nav, std::optional<PanelConfig> p)
    : title(std::move(t)), items(std::move(rows)), panel(std::move(p)) {
  if (nav) {
    has_prev = nav->has_prev;
    has_next = nav->has_next;
    has_sort_toggle = nav->has_sort_toggle;
  }
  for (int i = 0; i < Count(); i++)
    if (items[static_cast<size_t>(i)].value == current) {
      cursor = i;
      break;
    }
  SkipNoop(1);
  ClampScroll();
}

void VimSelect::Update(const Msg& msg) {
  if (msg.type == Msg::Type::Size) {
    width = msg.width;
    height = msg.height;
    int chrome = 2 + (title.empty() ? 0 : 1) + (ShowTabs() ? 1 : 0);
    page_size = std::max(1, height - chrome);
    ClampScroll();
    return;
  }
  if (searching)
    SearchKey(msg.key);
  else
    NormalKey(msg.key);
}

void VimSelect::NormalKey(const Key& k) {
  int n = Count();
  switch (k.type) {
    case KeyType::CtrlC:
      cancelled = done = true;
      return;
    case KeyType::Enter:
      if (cursor >= 0 && cursor < n) {
        if (IsNoop(cursor)) return;
        chosen = items[static_cast<size_t>(cursor)].value;
      }
      done = true;
      return;
    case KeyType::Esc:
      done = true;
      return;
    case KeyType::Down:
      Move(1);
      return;
    case KeyType::Up:
      Move(-1);
      return;
    case KeyType::PageDown:
      MovePage(page_size);
      return;
    case KeyType::PageUp:
      MovePage(-page_size);
      return;
    case KeyType::Right:
      JumpToPanel(1);
      return;
    case KeyType::Left:
      JumpToPanel(-1);
      return;
    default:
      break;
  }
  switch (SingleByte(k)) {
    case 'q':
      cancelled = done = true;
      break;
    case 'b':
      done = true;
      break;
    case 'j':
      Move(1);
      break;
    case 'k':
      Move(-1);
      break;
    case 'g':
      if (n == 0) break;
      if (HasPanels()) {
        auto [start, end] = CurrentPanelRange();
        cursor = start;
        SkipNoopInRange(1, start, end);
      } else {
        cursor = 0;
        SkipNoop(1);
      }
      ClampScroll();
      break;
    case 'G':
      if (n == 0) break;
      if (HasPanels()) {
        auto [start, end] = CurrentPanelRange();
        cursor = end - 1;
        SkipNoopInRange(-1, start, end);
      } else {
        cursor = n - 1;
        SkipNoop(-1);
      }
      ClampScroll();
      break;
    case '/':
      searching = true;
      query.clear();
      break;
    case 'n':
      NextMatch(1);
      break;
    case 'N':
      NextMatch(-1);
      break;
    case 'h':
      chosen = kPickHome, done = true;
      break;
    case 'H':
      chosen = kPickMivoHome, done = true;
      break;
    case 'r':
      chosen = kPickGuildHome, done = true;
      break;
    case '[':
      if (has_prev) chosen = kPickPrev, done = true;
      break;
    case ']':
      if (has_next) chosen = kPickNext, done = true;
      break;
    case 's':
      if (has_sort_toggle) chosen = kPickSortToggle, done = true;
      break;
    default:
      break;
  }
}

void VimSelect::SearchKey(const Key& k) {
  switch (k.type) {
    case KeyType::CtrlC:
      done = true;
      return;
    case KeyType::Enter:
    case KeyType::Esc:
      searching = false;
      return;
    case KeyType::Backspace:
      if (!query.empty()) {
        size_t i = query.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(query[i]) & 0xC0) == 0x80) i--;
        query.erase(i);
      }
      JumpToMatch();
      return;
    case KeyType::Space:
      query += ' ';
      JumpToMatch();
      return;
    case KeyType::Runes:
      query += k.text;
      JumpToMatch();
      return;
    default:
      return;
  }
}

void VimSelect::Move(int d) {
  int n = Count();
  if (n == 0) return;
  int s = d > 0 ? 1 : -1;
  for (int i = 0; i < n; i++) {
    cursor = (cursor + s + n) % n;
    if (!IsNoop(cursor)) break;
  }
  ClampScroll();
}

void VimSelect::MovePage(int d) {
  int n = Count();
  if (n == 0) return;
  cursor = ((d % n) + cursor + n) % n;
  SkipNoop(d > 0 ? 1 : -1);
  ClampScroll();
}

void VimSelect::SkipNoop(int step) {
  int n = Count();
  for (int i = 0; i < n && IsNoop(cursor); i++) cursor = (cursor + step + n) % n;
}

void VimSelect::SkipNoopInRange(int dir, int start, int end) {
  for (int i = 0; i < end - start; i++) {
    if (!IsNoop(cursor)) return;
    cursor += dir;
    if (cursor >= end) {
      cursor = end - 1;
      return;
    }
    if (cursor < start) {
      cursor = start;
      return;
    }
  }
}

int VimSelect::CurrentPanelIndex() const {
  int idx = 0;
  if (!panel) return 0;
  for (size_t i = 0; i < panel->start_indices.size(); i++)
    if (panel->start_indices[i] <= cursor) idx = static_cast<int>(i);
  return idx;
}

std::pair<int, int> VimSelect::CurrentPanelRange() const {
  int n = Count();
  if (!panel || panel->start_indices.empty()) return {0, n};
  size_t idx = static_cast<size_t>(CurrentPanelIndex());
  int start = std::clamp(panel->start_indices[idx], 0, n);
  int end = idx + 1 < panel->start_indices.size() ? std::clamp(panel->start_indices[idx + 1], start, n) : n;
  return {start, end};
}

void VimSelect::JumpToPanel(int d) {
  if (!HasPanels() || Count() == 0) return;
  int last = static_cast<int>(panel->start_indices.size()) - 1;
  int current = CurrentPanelIndex();
  int target = std::clamp(current + d, 0, last);
  if (target == current) return;
  int start = panel->start_indices[static_cast<size_t>(target)];
  if (start < 0 || start >= Count()) return;  // an empty panel at the end
  cursor = start;
  auto [s, e] = CurrentPanelRange();
  SkipNoopInRange(1, s, e);
  ClampScroll();
}

bool VimSelect::Matches(int i) const {
  return Lower(items[static_cast<size_t>(i)].label).find(Lower(query)) != std::string::npos;
}

void VimSelect::JumpToMatch() {
  int n = Count();
  if (query.empty() || n == 0) return;
  for (int i = 0; i < n; i++) {
    int idx = (cursor + i) % n;
    if (Matches(idx)) {
      cursor = idx;
      break;
    }
  }
  ClampScroll();
}

void VimSelect::NextMatch(int d) {
  int n = Count();
  if (query.empty() || n == 0) return;
  for (int i = 1; i <= n; i++) {
    int idx = ((cursor + d * i) % n + n) % n;
    if (Matches(idx)) {
      cursor = idx;
      break;
    }
  }
  ClampScroll();
}

void VimSelect::ClampScroll() {
  if (page_size <= 0) return;
  if (cursor < offset) offset = cursor;
  if (cursor >= offset + page_size) offset = cursor - page_size + 1;
  if (offset < 0) offset = 0;
}

std::string VimSelect::View() const {
  if (done) return "";
  std::string out;
  int lines = 0;
  if (!title.empty()) {
    out += kTitleStyle.Render(SanitizeForTerminal(title)) + "\n";
    lines++;
  }
  if (ShowTabs()) {
    std::string tabs;
    int current = CurrentPanelIndex();
    for (size_t i = 0; i < panel->names.size(); i++) {
      if (i) tabs += "  ";
      std::string name = SanitizeForTerminal(panel->names[i]);
      tabs += static_cast<int>(i) == current ? kAccentStyle.Render("[ " + name + " ]")
                                             : kDimStyle.Render("  " + name + "  ");
    }
    out += tabs + "  " + kDimStyle.Render("← →跳转板块") + "\n";
    lines++;
  }
  out += kDimStyle.Render(Repeat("─", 40)) + "\n";
  lines++;
  int n = Count();
  for (int i = offset; i < n && i < offset + page_size; i++) {
    const SelectOption& o = items[static_cast<size_t>(i)];
    std::string label = SanitizeForTerminal(o.label), desc = SanitizeForTerminal(o.desc);
    if (i == cursor)
      out += kAccentStyle.Render("> " + label + (desc.empty() ? "" : "  " + desc));
    else
      out += "  " + label + (desc.empty() ? "" : "  " + kDimStyle.Render(desc));
    out += "\n";
    lines++;
  }
  for (lines++; height > 0 && lines < height; lines++) out += "\n";  // the footer counts too

  if (searching) return out + kAccentStyle.Render("/") + SanitizeForTerminal(query) + "█";
  std::vector<std::string> items_help = {"↑↓/jk 选择", "enter 确认", "b 返回", "r Brivant频道主页",
                                         "h 首页",     "q 退出",     "/ 搜索", "g/G 顶/底"};
  if (ShowTabs()) items_help.push_back("←→ 切换模块");
  if (has_prev || has_next) {
    std::string nav;
    if (has_prev) nav = "[ 上页";
    if (has_next) nav += std::string(nav.empty() ? "" : "  ") + "] 下页";
    items_help.push_back(nav);
  }
  if (!query.empty()) items_help.push_back("n/N 下/上一个匹配");
  std::string footer;
  for (size_t i = 0; i < items_help.size(); i++) footer += (i ? "  " : "") + items_help[i];
  if (n > page_size) footer += core::Format("  (%d/%d)", {cursor + 1, n});
  return out + kDimStyle.Render(footer);
}

}  // namespace ui
