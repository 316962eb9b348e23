#include <nlohmann/json.hpp>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"

namespace core {
namespace {

constexpr size_t kMaxDepth = 10000;

// SAX handler building a Value; every number becomes a double.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(Value()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t n) override { return put(Value(static_cast<double>(n))); }
  bool number_unsigned(number_unsigned_t n) override { return put(Value(static_cast<double>(n))); }
  bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return put(Value()); }

  bool start_object(std::size_t) override {
    if (stack_.size() >= kMaxDepth) return fail("exceeded max depth");
    stack_.push_back(Frame{Value(Object{}), {}});
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return pop(); }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxDepth) return fail("exceeded max depth");
    stack_.push_back(Frame{Value(List{}), {}});
    return true;
  }
  bool end_array() override { return pop(); }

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
  struct Frame {
    Value v;
    std::string key;
  };
  std::vector<Frame> stack_;

  bool fail(std::string m) {
    if (error.empty()) error = std::move(m);
    return false;
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.v.is_object())
      f.v.as_object().insert_or_assign(f.key, std::move(v));
    else
      f.v.as_list().push_back(std::move(v));
    return true;
  }
  bool pop() {
    Value v = std::move(stack_.back().v);
    stack_.pop_back();
    return put(std::move(v));
  }
};

}  // namespace

Result<Value> ParseJSON(std::string_view text) {
  // Invalid UTF-8 inside strings reads as U+FFFD rather than failing.
  std::string clean = ToValidUTF8(text);
  Builder b;
  bool ok = nlohmann::json::sax_parse(clean.begin(), clean.end(), &b, nlohmann::json::input_format_t::json, true);
  if (!ok || !b.error.empty()) {
    return Error::Plain(b.error.empty() ? std::string("invalid JSON") : b.error);
  }
  return std::move(b.root);
}

}  // namespace core
