#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"

namespace core {
namespace {

// Deepest nesting accepted. Everything after the reader (conversions, the
// writer, %v, destruction) walks values recursively; at this depth every one
// of them fits a 1 MiB thread stack with room to spare, and no reply of the
// service nests anywhere near it.
constexpr size_t kMaxDepth = 512;

// True when `s` holds no invalid UTF-8. Runs of ASCII are checked eight
// bytes at a time; only the rest goes through the rune decoder.
bool IsValidUTF8(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      if ((chunk & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t w;
    if (DecodeRune(s, i, &w) == kRuneError && w == 1) return false;
    i += w;
  }
  return true;
}

// Items of the open lists, kept in fixed blocks: a long list never moves
// while it grows, and closing it copies its items once, into a block of
// exactly their number.
class ItemStack {
 public:
  size_t size() const { return size_; }

  template <class T>
  void push(T&& x) {
    const size_t b = size_ / kBlock;
    if (b == blocks_.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_[b].emplace_back(std::forward<T>(x));
    ++size_;
  }

  // The items from `start` on, taken off the stack.
  List take(size_t start) {
    List out;
    if (start == size_) return out;
    out.reserve(size_ - start);
    const size_t first = start / kBlock;
    for (size_t b = first; b < blocks_.size(); ++b) {
      auto from = blocks_[b].begin() + static_cast<std::ptrdiff_t>(b == first ? start % kBlock : 0);
      std::move(from, blocks_[b].end(), std::back_inserter(out));
    }
    blocks_[first].erase(blocks_[first].begin() + static_cast<std::ptrdiff_t>(start % kBlock), blocks_[first].end());
    blocks_.resize(first + 1);
    size_ = start;
    return out;
  }

 private:
  // Small enough to come from the heap rather than a mapping of its own.
  static constexpr size_t kBlock = 2048;
  std::vector<List> blocks_;
  size_t size_ = 0;
};

// SAX handler building a Value; every number becomes a double and a
// repeated key keeps its last value. The members and items of the open
// containers wait on two stacks, each value built in its place there; a
// closed container moves its own off them into one block of exactly its
// size.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(nullptr); }
  bool boolean(bool b) override { return put(b); }
  bool number_integer(number_integer_t n) override { return put(static_cast<double>(n)); }
  bool number_unsigned(number_unsigned_t n) override { return put(static_cast<double>(n)); }
  bool number_float(number_float_t d, const string_t&) override { return put(d); }
  bool string(string_t& s) override { return put(std::move(s)); }
  bool binary(binary_t&) override { return put(nullptr); }

  bool start_object(std::size_t) override { return push(true); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frames_.back().start);
    Object::Members own(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    return pop(Object::FromMembers(std::move(own)));
  }
  bool start_array(std::size_t) override { return push(false); }
  bool end_array() override { return pop(items_.take(frames_.back().start)); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string m = ex.what();
    // Drop the library's "[json.exception....] " prefix.
    if (!m.empty() && m[0] == '[') {
      auto p = m.find("] ");
      if (p != std::string::npos) m = m.substr(p + 2);
    }
    return fail(m);
  }

 private:
  // An open container: where its members or items begin on their stack,
  // and the key it is the value of when it sits in an object.
  struct Frame {
    bool is_object;
    size_t start;
    std::string key;
  };
  std::vector<Frame> frames_;
  Object::Members members_;
  ItemStack items_;
  std::string key_;  // of the member whose value comes next

  bool fail(std::string m) {
    if (error.empty()) error = std::move(m);
    return false;
  }
  bool push(bool is_object) {
    if (frames_.size() >= kMaxDepth) return fail("exceeded max depth");
    frames_.push_back({is_object, is_object ? members_.size() : items_.size(), std::move(key_)});
    return true;
  }
  template <class T>
  bool put(T&& x) {
    if (frames_.empty()) {
      root = Value(std::forward<T>(x));
    } else if (frames_.back().is_object) {
      members_.emplace_back(std::move(key_), std::forward<T>(x));
    } else {
      items_.push(std::forward<T>(x));
    }
    return true;
  }
  // Closes the innermost container, whose value is `v`.
  template <class T>
  bool pop(T&& v) {
    key_ = std::move(frames_.back().key);
    frames_.pop_back();
    return put(std::forward<T>(v));
  }
};

}  // namespace

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Code unit of a "\uXXXX" escape starting at text[i] (the backslash), or -1.
int EscapeUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = HexValue(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Rewrites "\u" escapes of unpaired surrogates as "\ufffd", so that such a
// string reads as the replacement character instead of failing the whole text.
std::string ReplaceLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    int unit = EscapeUnit(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = EscapeUnit(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 2));  // any other escape, kept as written
      i += 2;
    }
  }
  return out;
}

Result<Value> ParseOnce(std::string_view text) {
  Builder b;
  bool ok =
      nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &b, nlohmann::json::input_format_t::json, true);
  if (!ok || !b.error.empty()) {
    return Error::Plain(b.error.empty() ? std::string("invalid JSON") : b.error);
  }
  return std::move(b.root);
}

// The library's reader takes a NUL byte for the end of the text, so that
// "{}" NUL "garbage" would read as "{}". Texts holding one are read with each
// NUL swapped for U+0001, which the reader refuses in every position as it
// should refuse the NUL; its message then names the byte that was there.
std::string WithoutNUL(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\0') c = '\x01';
  return out;
}

std::string NameNUL(std::string m) {
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"U+0001 (SOH)", "U+0000 (NUL)"},
                          {"\\u0001", "\\u0000"},
                          {"<U+0001>", "<U+0000>"}}) {
    for (size_t at = m.find(from); at != std::string::npos; at = m.find(from, at + to.size()))
      m.replace(at, from.size(), to);
  }
  return m;
}

}  // namespace

Result<Value> ParseJSON(std::string_view text) {
  // Invalid UTF-8 inside strings reads as U+FFFD rather than failing; valid
  // text (the usual case) is read in place.
  std::string clean;
  if (!IsValidUTF8(text)) {
    clean = ToValidUTF8(text);
    text = clean;
  }
  if (text.find('\0') != std::string_view::npos) {
    clean = WithoutNUL(text);
    auto r = ParseJSON(clean);
    if (r.ok()) return r;  // cannot happen: U+0001 is never valid
    return Error::Plain(NameNUL(r.error().message()));
  }
  auto r = ParseOnce(text);
  // An escaped surrogate without its partner is read as U+FFFD too; only
  // texts that failed on one pay for the rewrite.
  if (!r.ok() && r.error().message().find("surrogate") != std::string::npos) {
    std::string fixed = ReplaceLoneSurrogates(text);
    if (fixed != text) return ParseOnce(fixed);
  }
  return r;
}

}  // namespace core
