/*
 * Encodes Values as JSON text. Writer appends to one string while it recurses through the value.
 * With a stream, it hands the string over once it reaches 64 KiB, at element boundaries. Because
 * text already sent cannot be taken back, WriteJSONTo checks the whole value first with
 * FirstUnencodable. WriteJSON instead stops at the first non-finite number and returns its
 * message. QuoteJSON shares the string escaper with the writer, and MarshalJSON turns a failure
 * into a fixed error envelope.
 */
#include <cmath>
#include <ostream>

#include "core/json.h"
#include "core/numfmt.h"
#include "core/utf8.h"

namespace core {
namespace {

const char kHex[] = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view s, bool html) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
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
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || (html && (c == '<' || c == '>' || c == '&'))) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t w;
    char32_t r = DecodeRune(s, i, &w);
    if (r == kRuneError && w == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, w));
    }
    i += w;
  }
  out += '"';
}

// Text gathered before it goes to the stream of WriteJSONTo.
constexpr size_t kChunk = 64 * 1024;

class Writer {
 public:
  Writer(const JsonOptions& o, std::ostream* sink = nullptr) : opts_(o), sink_(sink) {}
  std::string out;
  std::string err;

  // Hands the text so far to the stream, if there is one.
  void drain(size_t at_least) {
    // Without a sink, out keeps growing and holds the whole text. drain(0) hands over whatever
    // remains.
    if (!sink_ || out.size() < at_least) return;
    sink_->write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  }

  // Does nothing in compact mode. With indent 2 at depth 3, it adds a line feed and 6 blanks.
  void newline(int depth) {
    if (opts_.indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(depth * opts_.indent), ' ');
  }

  // An empty map prints "{}" with no line break inside. If a value fails, it returns without
  // closing the map, and callers see the failure through err.
  template <class It, class KeyOf, class ValOf>
  void writeMap(It begin, It end, int depth, KeyOf key, ValOf val) {
    if (begin == end) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (It it = begin; it != end; ++it) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      AppendQuoted(out, key(*it), opts_.escape_html);
      out += opts_.indent > 0 ? ": " : ":";
      if (!write(val(*it), depth + 1)) return;
      // Draining only after a whole member means each write to the stream ends on an element
      // boundary and carries at least kChunk bytes.
      drain(kChunk);
    }
    newline(depth);
    out += '}';
  }

  template <class Vec, class F>
  bool writeArray(const Vec& items, int depth, F each) {
    if (items.empty()) {
      out += "[]";
      return true;
    }
    out += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      // A failed item leaves the array open; WriteJSON then returns only the error, not the
      // partial text.
      if (!each(item)) return false;
      drain(kChunk);
    }
    newline(depth);
    out += ']';
    return true;
  }

  bool write(const Value& v, int depth) {
    // Once err is set, every later write is refused, so the first failure is the one reported.
    if (!err.empty()) return false;
    switch (v.kind()) {
      case Kind::Null:
        out += "null";
        return true;
      case Kind::Bool:
        out += v.as_bool() ? "true" : "false";
        return true;
      case Kind::Int:
        out += std::to_string(v.as_int());
        return true;
      case Kind::Double: {
        double d = v.as_double();
        if (!std::isfinite(d)) {
          err = "json: unsupported value: " + FormatDoubleV(d);
          return false;
        }
        out += FormatDoubleJSON(d);
        return true;
      }
      case Kind::String:
        AppendQuoted(out, v.as_string(), opts_.escape_html);
        return true;
      case Kind::Object: {
        const auto& o = v.as_object();
        writeMap(
            o.begin(), o.end(), depth, [](const auto& p) -> const std::string& { return p.first; },
            [](const auto& p) -> const Value& { return p.second; });
        return err.empty();
      }
      case Kind::Record: {
        const auto& f = v.as_record().fields;
        writeMap(
            f.begin(), f.end(), depth, [](const auto& p) -> const std::string& { return p.first; },
            [](const auto& p) -> const Value& { return p.second; });
        return err.empty();
      }
      case Kind::List:
        return writeArray(v.as_list(), depth, [&](const Value& x) { return write(x, depth + 1); });
      case Kind::ObjectList:
        // Each object item is encoded as a map one level deeper, in the same way as an Object
        // value.
        return writeArray(v.as_object_list(), depth, [&](const Object& o) {
          writeMap(
              o.begin(), o.end(), depth + 1, [](const auto& p) -> const std::string& { return p.first; },
              [](const auto& p) -> const Value& { return p.second; });
          return err.empty();
        });
      case Kind::StringList:
        return writeArray(v.as_string_list(), depth, [&](const std::string& s) {
          AppendQuoted(out, s, opts_.escape_html);
          return true;
        });
    }
    // A kind the switch does not list writes nothing and still reports success.
    return true;
  }

 private:
  const JsonOptions& opts_;
  std::ostream* sink_;
};

// The error WriteJSON would meet first: a NaN or infinite number.
std::string FirstUnencodable(const Value& v) {
  // Visits members and items in the same order as Writer, so the message matches the one WriteJSON
  // would report first.
  switch (v.kind()) {
    case Kind::Double:
      return std::isfinite(v.as_double()) ? std::string() : "json: unsupported value: " + FormatDoubleV(v.as_double());
    case Kind::Object:
      for (const auto& [k, x] : v.as_object())
        if (auto e = FirstUnencodable(x); !e.empty()) return e;
      return {};
    case Kind::Record:
      for (const auto& [k, x] : v.as_record().fields)
        if (auto e = FirstUnencodable(x); !e.empty()) return e;
      return {};
    case Kind::List:
      for (const auto& x : v.as_list())
        if (auto e = FirstUnencodable(x); !e.empty()) return e;
      return {};
    case Kind::ObjectList:
      for (const auto& o : v.as_object_list())
        for (const auto& [k, x] : o)
          if (auto e = FirstUnencodable(x); !e.empty()) return e;
      return {};
    default:
      return {};
  }
}

}  // namespace

std::string QuoteJSON(std::string_view s, bool escape_html) {
  std::string out;
  AppendQuoted(out, s, escape_html);
  return out;
}

std::string JSONNumber(double d) { return FormatDoubleJSON(d); }

Result<std::string> WriteJSON(const Value& v, const JsonOptions& opts) {
  Writer w(opts);
  if (!w.write(v, 0)) return Error::Plain(w.err);
  return std::move(w.out);
}

Error CheckJSON(const Value& v) {
  if (std::string e = FirstUnencodable(v); !e.empty()) return Error::Plain(std::move(e));
  return {};
}

Error WriteJSONTo(std::ostream& out, const Value& v, const JsonOptions& opts) {
  if (Error err = CheckJSON(v)) return err;
  Writer w(opts, &out);
  // The result is not checked, because CheckJSON has already rejected every value this write could
  // fail on.
  w.write(v, 0);
  w.drain(0);
  return {};
}

std::string MarshalJSON(const Value& v) {
  auto r = WriteJSON(v);
  if (r.ok()) return *r;
  // The message passes through QuoteJSON, so the envelope stays valid JSON whatever the error text
  // holds.
  std::string msg = QuoteJSON("JSON encode error: " + r.error().message());
  return "{\"success\":false,\"error\":{\"type\":\"internal\",\"message\":" + msg + "}}";
}

}  // namespace core
