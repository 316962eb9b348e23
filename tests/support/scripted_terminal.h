// A terminal for the prompts' loop that types scripted keys and keeps what
// was drawn.
//
//   std::deque<std::string> keys = {"j", "\r"};
//   std::string drawn;
//   effects::Override fx;
//   fx.terminal(testsupport::ScriptedTerminal::Factory(&keys, &drawn));
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/keys.h"
#include "ui/loop.h"

namespace testsupport {

class ScriptedTerminal : public ui::Terminal {
 public:
  // `reads` holds the raw input, one read per entry; input ends when empty.
  ScriptedTerminal(std::deque<std::string>* reads, std::string* drawn) : reads_(reads), drawn_(drawn) {}
  static ui::TerminalFactory Factory(std::deque<std::string>* reads, std::string* drawn) {
    return [reads, drawn] { return std::make_unique<ScriptedTerminal>(reads, drawn); };
  }

  bool Next(ui::Msg* msg) override {
    while (pending_.empty()) {
      if (reads_->empty()) return false;
      for (ui::Key& k : ui::DecodeKeys(reads_->front())) pending_.push_back(ui::Msg::OfKey(k));
      reads_->pop_front();
    }
    *msg = pending_.front();
    pending_.pop_front();
    return true;
  }
  std::optional<std::pair<int, int>> Size() override { return std::make_pair(60, 12); }
  void Write(std::string_view s) override { *drawn_ += s; }

 private:
  std::deque<std::string>* reads_;
  std::string* drawn_;
  std::deque<ui::Msg> pending_;
};

}  // namespace testsupport
