/*
 * Produces the text forms of values. FormatV walks a Value recursively into one string, and Quote
 * escapes text into a double-quoted literal. Format reads a printf-like template, takes one
 * argument per verb and pads each result by code points. FormatInt and the %q, %s, %v and %w verbs
 * all build on FormatV, so lists and maps print the same way under each of them. TrimSpaceView
 * scans runes from both ends, and TrimSpace copies its result.
 */
#include "core/format.h"

#include <cmath>
#include <cstdio>

#include "core/number.h"
#include "core/numfmt.h"
#include "core/utf8.h"

namespace core {

namespace {

// Appends the %v form of v to out. Lists of every kind are walked in place
// and each level writes straight into `out`, so deep nesting costs time and
// memory in proportion to the text.
void AppendV(std::string& out, const Value& v);

// Writes one blank between items and none before the first or after the last. An empty container
// therefore yields only its brackets, such as "[]" or "map[]".
template <class Items, class Each>
void AppendItems(std::string& out, const Items& items, const Each& each) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) out += ' ';
    first = false;
    each(x);
  }
}

// Members come out as key:value in the container's own iteration order, and keys are appended raw,
// not quoted.
void AppendObject(std::string& out, const Object& o) {
  out += "map[";
  AppendItems(out, o, [&](const auto& kv) {
    out += kv.first;
    out += ':';
    AppendV(out, kv.second);
  });
  out += ']';
}

// Each case returns at once; a kind the switch does not list appends nothing.
void AppendV(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "<nil>";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Kind::Int:
      out += std::to_string(v.as_int());
      return;
    case Kind::Double:
      out += FormatDoubleV(v.as_double());
      return;
    case Kind::String:
      out += v.as_string();
      return;
    case Kind::Object:
      AppendObject(out, v.as_object());
      return;
    // Record fields print their values only, inside braces, so fields a=1 and b="x" give "{1 x}".
    case Kind::Record:
      out += '{';
      AppendItems(out, v.as_record().fields, [&](const auto& kv) { AppendV(out, kv.second); });
      out += '}';
      return;
    case Kind::List:
      out += '[';
      AppendItems(out, v.as_list(), [&](const Value& x) { AppendV(out, x); });
      out += ']';
      return;
    case Kind::ObjectList:
      out += '[';
      // Each object item prints in its full map form, so two objects read "[map[a:1] map[b:2]]".
      AppendItems(out, v.as_object_list(), [&](const Object& o) { AppendObject(out, o); });
      out += ']';
      return;
    case Kind::StringList:
      out += '[';
      // String items are appended unquoted, so ["a b","c"] prints as "[a b c]" and the item
      // boundary is lost.
      AppendItems(out, v.as_string_list(), [&](const std::string& x) { out += x; });
      out += ']';
      return;
  }
}

}  // namespace

std::string FormatV(const Value& v) {
  std::string out;
  AppendV(out, v);
  return out;
}

namespace {

// Rejects controls, soft hyphen, several space and format ranges, BOM, surrogates, private use,
// U+FFFE/U+FFFF and anything past U+10FFFF; Quote escapes these runes instead of copying them.
bool IsPrintRune(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates, private use
  if (r == 0xFFFE || r == 0xFFFF || r > 0x10FFFF) return false;
  if (r >= 0xF0000) return false;  // supplementary private use
  return true;
}

const char kHex[] = "0123456789abcdef";

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t w;
    char32_t r = DecodeRune(s, i, &w);
    // Only an invalid single byte, an error of width 1, goes out as \xNN; byte 0xFF gives "\xff".
    // A literal U+FFFD in the input decodes with width 3 and is kept.
    if (r == kRuneError && w == 1) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      i += 1;
      continue;
    }
    i += w;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrintRune(r)) {
      AppendUTF8(out, r);
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default: {
          char buf[16];
          if (r < ' ' || r == 0x7F)
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          else if (r < 0x10000)
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          else
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
          out += buf;
        }
      }
    }
  }
  return out + "\"";
}

namespace {

// Counts code points by skipping UTF-8 continuation bytes. "héllo" is 6 bytes but counts as 5, so
// width 8 adds 3 blanks, after the text when left is set and before it otherwise.
std::string Pad(std::string s, int width, bool left) {
  if (width <= 0) return s;
  // Width counts code points, as the formatter of the messages does.
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  if (n >= width) return s;
  std::string pad(static_cast<size_t>(width - n), ' ');
  return left ? s + pad : pad + s;
}

std::string FormatInt(const Value& v) {
  if (v.is_int()) return std::to_string(v.as_int());
  if (v.is_double()) {
    // A whole double that fits int64 prints without a fraction, so 3.0 gives "3". Other doubles
    // use the %v number form, and values that are not numbers use FormatV.
    if (auto whole = WholeToInt64OrNone(v.as_double())) return std::to_string(*whole);
    return FormatDoubleV(v.as_double());
  }
  return FormatV(v);
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args) {
  std::string out;
  auto it = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // A '%' that is the last byte of fmt is copied as plain text.
    if (c != '%' || i + 1 >= fmt.size()) {
      out += c;
      continue;
    }
    size_t j = i + 1;
    bool left = false;
    if (fmt[j] == '-') {
      left = true;
      ++j;
    }
    int width = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') width = width * 10 + (fmt[j++] - '0');
    int prec = -1;
    if (j < fmt.size() && fmt[j] == '.') {
      prec = 0;
      ++j;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') prec = prec * 10 + (fmt[j++] - '0');
    }
    // A spec that runs off the end, such as a trailing "%-5", is copied verbatim from its '%', and
    // formatting stops there.
    if (j >= fmt.size()) {
      out.append(fmt.substr(i));
      break;
    }
    char verb = fmt[j];
    i = j;
    // "%%" takes no argument from the list.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Once the arguments run out, each remaining verb gives a marker such as "%!d(MISSING)", with
    // no padding.
    if (it == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const Value& v = (it++)->value;
    std::string s;
    switch (verb) {
      case 'd':
        s = FormatInt(v);
        break;
      case 'q':
        s = Quote(FormatV(v));
        break;
      case 'T':
        s = TypeName(v);
        break;
      case 'f': {
        char buf[64];
        // Prints the value's number() with precision 6 when none is given, so "%f" of 1.5 gives
        // "1.500000".
        std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 6 : prec, v.number());
        s = buf;
        break;
      }
      default:
        s = FormatV(v);
        break;  // s, v, w
    }
    // Width and '-' apply to every verb that reaches here, including %q, %T and %f.
    out += Pad(std::move(s), width, left);
  }
  return out;
}

std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

// The result is a view into s, so it is valid only while the storage of s lives.
std::string_view TrimSpaceView(std::string_view s) {
  auto is_space_at = [&](size_t i, size_t* w) {
    char32_t r = DecodeRune(s, i, w);
    return r == ' ' || r == '\t' || r == '\n' || r == '\r' || r == '\v' || r == '\f' || r == 0x85 || r == 0xA0 ||
           r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
           r == 0x3000;
  };
  size_t b = 0;
  while (b < s.size()) {
    size_t w;
    if (!is_space_at(b, &w)) break;
    b += w;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the previous code point.
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    size_t w;
    if (!is_space_at(k, &w) || k + w != e) break;
    e = k;
  }
  return s.substr(b, e - b);
}

}  // namespace core
