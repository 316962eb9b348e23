#include "ui/loop.h"

#include <deque>
#include <mutex>
#include <ostream>

#include "core/io.h"
#include "platform/terminal.h"
#include "ui/effect_slots.h"
#include "ui/style.h"

namespace ui {
namespace {

constexpr int kEscWaitMs = 50;

// The real terminal: keys from /dev/tty, drawing on standard error.
class TtyTerminal : public Terminal {
 public:
  explicit TtyTerminal(std::unique_ptr<platform::RawTty> tty) : tty_(std::move(tty)) {}

  bool Next(Msg* msg) override {
    while (pending_.empty()) {
      std::string bytes;
      switch (tty_->Read(-1, &bytes)) {
        case platform::RawTty::Wait::Closed:
          return false;
        case platform::RawTty::Wait::Timeout:
          continue;
        case platform::RawTty::Wait::Resize:
          if (auto size = Size()) pending_.push_back(Msg::OfSize(size->first, size->second));
          continue;
        case platform::RawTty::Wait::Data:
          break;
      }
      if (bytes == "\x1b") {  // a lone ESC, or the start of a sequence?
        std::string more;
        if (tty_->Read(kEscWaitMs, &more) == platform::RawTty::Wait::Data) bytes += more;
      }
      for (Key& k : DecodeKeys(bytes)) pending_.push_back(Msg::OfKey(std::move(k)));
    }
    *msg = std::move(pending_.front());
    pending_.pop_front();
    return true;
  }

  std::optional<std::pair<int, int>> Size() override {
    auto ws = tty_->Size();
    if (!ws) return std::nullopt;
    return std::make_pair(ws->cols, ws->rows);
  }

  void Write(std::string_view s) override {
    core::Stderr() << s;
    core::Stderr().flush();
  }

 private:
  std::unique_ptr<platform::RawTty> tty_;
  std::deque<Msg> pending_;
};

std::mutex g_factory_mu;
TerminalFactory g_factory;

// Draws successive views over each other.
class InlineRenderer {
 public:
  explicit InlineRenderer(Terminal& t) : term_(t) {}

  void Draw(const std::string& view, int width) {
    if (view == last_ && width == last_width_) return;
    std::string out = "\r";
    if (lines_ > 1) out += "\x1b[" + std::to_string(lines_ - 1) + "A";
    int count = 0;
    if (!view.empty()) {
      size_t start = 0;
      for (;;) {
        size_t nl = view.find('\n', start);
        std::string_view line(view.data() + start, (nl == std::string::npos ? view.size() : nl) - start);
        out += (width > 0 ? CutToWidth(line, width) : std::string(line)) + "\x1b[K";
        count++;
        if (nl == std::string::npos) break;
        out += "\r\n";
        start = nl + 1;
      }
    }
    out += "\x1b[J";
    term_.Write(out);
    lines_ = count;
    last_ = view;
    last_width_ = width;
  }

 private:
  Terminal& term_;
  int lines_ = 0;
  std::string last_;
  int last_width_ = -1;
};

}  // namespace

std::unique_ptr<Terminal> OpenTerminal() {
  {
    std::lock_guard<std::mutex> lock(g_factory_mu);
    if (g_factory) return g_factory();
  }
  auto tty = platform::RawTty::Open();
  if (!tty) return nullptr;
  return std::make_unique<TtyTerminal>(std::move(tty));
}

namespace slots {
TerminalFactory ExchangeTerminalFactory(TerminalFactory f) {
  std::lock_guard<std::mutex> lock(g_factory_mu);
  std::swap(g_factory, f);
  return f;
}
}  // namespace slots

bool RunLoop(LoopModel& model) {
  std::unique_ptr<Terminal> term = OpenTerminal();
  if (!term) return false;
  struct CursorGuard {
    Terminal& t;
    explicit CursorGuard(Terminal& term) : t(term) { t.Write("\x1b[?25l"); }
    ~CursorGuard() { t.Write("\x1b[?25h"); }
  } guard(*term);

  InlineRenderer renderer(*term);
  int width = 0;
  if (auto size = term->Size()) {
    width = size->first;
    model.Update(Msg::OfSize(size->first, size->second));
  }
  renderer.Draw(model.View(), width);
  while (!model.Done()) {
    Msg msg;
    if (!term->Next(&msg)) {
      renderer.Draw("", width);
      return false;
    }
    if (msg.type == Msg::Type::Size) width = msg.width;
    model.Update(msg);
    renderer.Draw(model.View(), width);
  }
  return true;
}

}  // namespace ui
