// Dynamic result value: what handlers return, what JSON parses into, what
// the parameter map holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core {

class Value;

// Key/value map: written with keys in sorted byte order.
using Object = std::map<std::string, Value>;
// Generic list (items of any kind).
using List = std::vector<Value>;
// List of objects and list of texts: written to JSON like List, rendered apart.
using ObjectList = std::vector<Object>;
using StringList = std::vector<std::string>;

// Record: fields written in declared (insertion) order.
struct Record {
  std::vector<std::pair<std::string, Value>> fields;
  Record() = default;
  Record(std::initializer_list<std::pair<std::string, Value>> init);
  Record& add(std::string key, Value v);
  const Value* find(std::string_view key) const;
};

enum class Kind { Null, Bool, Int, Double, String, Object, Record, List, ObjectList, StringList };

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Object, Record,
                               List, ObjectList, StringList>;

  // The special members and the constructors that build a member of the
  // variant are compiled once, in value.cpp: every file that copies or
  // destroys a tree calls them instead of instantiating the variant's
  // machinery itself.
  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Value(bool b);
  Value(int i) : Value(static_cast<long long>(i)) {}
  Value(long i) : Value(static_cast<long long>(i)) {}
  Value(long long i);
  Value(unsigned i) : Value(static_cast<long long>(i)) {}
  Value(double d);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(Object o);
  Value(Record r);
  Value(List l);
  Value(ObjectList l);
  Value(StringList l);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_record() const { return kind() == Kind::Record; }
  // Any of the three list kinds.
  bool is_list() const {
    auto k = kind();
    return k == Kind::List || k == Kind::ObjectList || k == Kind::StringList;
  }

  // Checked accessors: calling the wrong one is a programming error (throws).
  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  const Record& as_record() const { return std::get<Record>(v_); }
  Record& as_record() { return std::get<Record>(v_); }
  const List& as_list() const { return std::get<List>(v_); }
  List& as_list() { return std::get<List>(v_); }
  const ObjectList& as_object_list() const { return std::get<ObjectList>(v_); }
  ObjectList& as_object_list() { return std::get<ObjectList>(v_); }
  const StringList& as_string_list() const { return std::get<StringList>(v_); }
  StringList& as_string_list() { return std::get<StringList>(v_); }

  // Number as double (int or double), else 0.
  double number() const;

  // Member lookup on an object or record; null pointer when absent or not a map.
  const Value* find(std::string_view key) const;
  // Same, but a member whose value is null counts as absent.
  const Value* find_non_null(std::string_view key) const;

  // Any list kind as a generic list of values (copies).
  List to_list() const;
  size_t list_size() const;

  const Storage& storage() const { return v_; }
  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage v_;
};

bool operator==(const Record& a, const Record& b);

// Name of the value's kind, as "%T" shows it.
std::string TypeName(const Value& v);

}  // namespace core
