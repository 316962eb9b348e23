// Keys read from the terminal, decoded from the raw bytes of one read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class KeyType {
  Runes,  // typed text in `text` (one character, or a whole paste)
  Space,
  Enter,
  Esc,
  Backspace,
  Tab,
  ShiftTab,
  Up,
  Down,
  Left,
  Right,
  PageUp,
  PageDown,
  Home,
  End,
  Delete,
  CtrlC,
  Other,  // anything else (other control keys, unknown sequences)
};

struct Key {
  KeyType type = KeyType::Other;
  std::string text;  // for Runes
  bool alt = false;  // typed with alt (ESC prefix)

  static Key Of(KeyType t) { return Key{t, "", false}; }
  static Key Runes(std::string s) { return Key{KeyType::Runes, std::move(s), false}; }
};

// Decodes the bytes of one read. Escape sequences and control keys become
// keys of their own; a run of typed characters stays one Runes key (so a
// paste arrives as one key), and a run that is exactly one blank is Space.
// A lone ESC is Esc; ESC followed by a character is that key with alt.
std::vector<Key> DecodeKeys(std::string_view bytes);

}  // namespace ui
