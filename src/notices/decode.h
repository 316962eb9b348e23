// Strict reading of the subscription's JSON records: a member of the wrong
// type makes the whole record unreadable, a null member leaves the field
// as it is, unknown members are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/number.h"
#include "core/value.h"

namespace notices {

class Decoder {
 public:
  // A null value decodes as an empty record; anything but an object fails.
  explicit Decoder(const core::Value& v) : v_(v) {
    if (!v.is_null() && !v.is_object()) Fail("not an object");
  }
  bool ok() const { return err_.empty(); }
  const std::string& error() const { return err_; }
  // The member, or null when absent, null, or this record already failed.
  const core::Value* Member(const char* key) {
    if (!ok() || !v_.is_object()) return nullptr;
    const core::Value* m = v_.find(key);
    return m && !m->is_null() ? m : nullptr;
  }
  void Str(const char* key, std::string& out) {
    if (const core::Value* m = Member(key)) {
      if (m->is_string())
        out = m->as_string();
      else
        Fail(key);
    }
  }
  void Bool(const char* key, bool& out) {
    if (const core::Value* m = Member(key)) {
      if (m->is_bool())
        out = m->as_bool();
      else
        Fail(key);
    }
  }
  void Int(const char* key, int64_t& out) {
    if (const core::Value* m = Member(key)) {
      if (!ReadInt(*m, out)) Fail(key);
    }
  }
  void StrList(const char* key, std::vector<std::string>& out) {
    if (const core::Value* m = Member(key)) {
      if (!m->is_list()) return Fail(key);
      out.clear();
      for (const auto& item : m->to_list()) {
        if (item.is_string())
          out.push_back(item.as_string());
        else if (!item.is_null())
          return Fail(key);
        else
          out.emplace_back();
      }
    }
  }
  void Fail(const std::string& what) {
    if (err_.empty()) err_ = "cannot decode " + what;
  }

  static bool ReadInt(const core::Value& v, int64_t& out) {
    if (v.is_int()) {
      out = v.as_int();
      return true;
    }
    if (!v.is_double()) return false;
    const std::optional<int64_t> n = core::WholeToInt64OrNone(v.as_double());
    if (!n) return false;
    out = *n;
    return true;
  }

 private:
  const core::Value& v_;
  std::string err_;
};

}  // namespace notices
