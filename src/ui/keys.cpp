#include "ui/keys.h"

#include "core/utf8.h"

namespace ui {
namespace {

// Decodes "ESC [ ..." or "ESC O ..." at s[i]; returns bytes used.
size_t DecodeSequence(std::string_view s, size_t i, Key* key) {
  *key = Key::Of(KeyType::Other);
  bool ss3 = s[i + 1] == 'O';
  size_t j = i + 2;
  while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) j++;
  if (j >= s.size()) return s.size() - i;  // cut short: drop it
  std::string_view params = s.substr(i + 2, j - i - 2);
  switch (s[j]) {
    case 'A':
      key->type = KeyType::Up;
      break;
    case 'B':
      key->type = KeyType::Down;
      break;
    case 'C':
      key->type = KeyType::Right;
      break;
    case 'D':
      key->type = KeyType::Left;
      break;
    case 'H':
      key->type = KeyType::Home;
      break;
    case 'F':
      key->type = KeyType::End;
      break;
    case 'Z':
      key->type = ss3 ? KeyType::Other : KeyType::ShiftTab;
      break;
    case '~': {
      std::string_view code = params.substr(0, params.find(';'));
      if (code == "5")
        key->type = KeyType::PageUp;
      else if (code == "6")
        key->type = KeyType::PageDown;
      else if (code == "3")
        key->type = KeyType::Delete;
      else if (code == "1" || code == "7")
        key->type = KeyType::Home;
      else if (code == "4" || code == "8")
        key->type = KeyType::End;
      break;
    }
    default:
      break;
  }
  return j - i + 1;
}

// A single control byte as a key, or Runes for printable bytes.
KeyType ControlKey(unsigned char c) {
  switch (c) {
    case '\r':
      return KeyType::Enter;
    case '\t':
      return KeyType::Tab;
    case 0x7f:
    case 0x08:
      return KeyType::Backspace;
    case 0x03:
      return KeyType::CtrlC;
    case 0x1b:
      return KeyType::Esc;
    default:
      return KeyType::Other;
  }
}

}  // namespace

std::vector<Key> DecodeKeys(std::string_view s) {
  std::vector<Key> keys;
  std::string runes;
  auto flush = [&] {
    if (runes.empty()) return;
    keys.push_back(runes == " " ? Key::Of(KeyType::Space) : Key::Runes(runes));
    runes.clear();
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      flush();
      if (i + 1 >= s.size()) {
        keys.push_back(Key::Of(KeyType::Esc));
        i++;
      } else if ((s[i + 1] == '[' || s[i + 1] == 'O') && i + 2 < s.size()) {
        Key k;
        i += DecodeSequence(s, i, &k);
        keys.push_back(k);
      } else if (static_cast<unsigned char>(s[i + 1]) < 0x20 || s[i + 1] == 0x7f) {
        Key k = Key::Of(ControlKey(static_cast<unsigned char>(s[i + 1])));
        k.alt = true;
        keys.push_back(k);
        i += 2;
      } else {
        size_t n;
        core::DecodeRune(s, i + 1, &n);
        Key k = s[i + 1] == ' ' ? Key::Of(KeyType::Space) : Key::Runes(std::string(s.substr(i + 1, n)));
        k.alt = true;
        keys.push_back(k);
        i += 1 + n;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      flush();
      keys.push_back(Key::Of(ControlKey(c)));
      i++;
      continue;
    }
    size_t n;
    char32_t r = core::DecodeRune(s, i, &n);
    if (r == core::kRuneError && n == 1) {
      flush();
      keys.push_back(Key::Of(KeyType::Other));
    } else {
      runes.append(s.substr(i, n));
    }
    i += n;
  }
  flush();
  return keys;
}

}  // namespace ui
