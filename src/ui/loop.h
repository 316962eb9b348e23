// The terminal event loop of the prompts: a model receives key and
// window-size messages and is drawn inline (no alternate screen) after each
// one, until it says it is done. The terminal is replaceable for tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/keys.h"

namespace ui {

struct Msg {
  enum class Type { Key, Size } type = Type::Key;
  Key key;
  int width = 0;
  int height = 0;

  static Msg OfKey(Key k) { return Msg{Type::Key, std::move(k), 0, 0}; }
  static Msg OfSize(int w, int h) { return Msg{Type::Size, {}, w, h}; }
};

// Where the loop reads messages and draws.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Blocks for the next message; false when input has ended.
  virtual bool Next(Msg* msg) = 0;
  // Current size (columns, lines), when known.
  virtual std::optional<std::pair<int, int>> Size() = 0;
  virtual void Write(std::string_view s) = 0;
};

// The controlling terminal in raw mode, drawing on standard error; null
// when there is none. Tests install a factory of their own (see
// src/effects/).
std::unique_ptr<Terminal> OpenTerminal();
using TerminalFactory = std::function<std::unique_ptr<Terminal>()>;

class LoopModel {
 public:
  virtual ~LoopModel() = default;
  virtual void Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
  virtual bool Done() const = 0;
};

// Runs the loop: one size message first (when the size is known), then
// every message until the model is done. False when the loop cannot run or
// input ends early. The cursor is hidden while it runs and shown again on
// every way out.
bool RunLoop(LoopModel& model);

}  // namespace ui
