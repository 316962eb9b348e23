// Dynamic result value: what handlers return, what JSON parses into, what
// the parameter map holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core {

class Value;

// Key/value map: members kept sorted by key (byte order), one per key, in
// one flat block. The interface is the part of std::map's that the program
// uses; unlike std::map, adding or removing a member moves the others, so
// references and iterators into an object do not survive an insert or erase.
class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using Members = std::vector<value_type>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;
  using reverse_iterator = Members::reverse_iterator;
  using const_reverse_iterator = Members::const_reverse_iterator;
  using size_type = size_t;

  Object() noexcept = default;
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();
  // Like std::map: of repeated keys the first one is kept.
  Object(std::initializer_list<value_type> init);
  template <class It>
  Object(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  // Takes members in any order; of repeated keys the last one is kept.
  static Object FromMembers(Members members);

  iterator begin() noexcept;
  iterator end() noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept;
  reverse_iterator rend() noexcept;
  const_reverse_iterator rbegin() const noexcept;
  const_reverse_iterator rend() const noexcept;
  size_t size() const noexcept;
  bool empty() const noexcept;
  void clear() noexcept;
  void swap(Object& other) noexcept;

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  size_t count(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Throws std::out_of_range when absent.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  // The member's value, added as null when absent.
  Value& operator[](std::string_view key);

  std::pair<iterator, bool> insert(const value_type& member);
  std::pair<iterator, bool> insert(value_type&& member);
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  std::pair<iterator, bool> insert_or_assign(std::string key, Value v);
  std::pair<iterator, bool> emplace(std::string key, Value v);
  std::pair<iterator, bool> try_emplace(std::string key, Value v);
  iterator erase(const_iterator pos);
  iterator erase(const_iterator first, const_iterator last);
  size_t erase(std::string_view key);

  const Members& members() const noexcept { return m_; }
  friend bool operator==(const Object& a, const Object& b);

 private:
  // Where `key` is or would go.
  iterator slot(std::string_view key, bool* found);
  Members m_;
};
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
  Value* find(std::string_view key);
};

enum class Kind { Null, Bool, Int, Double, String, Object, Record, List, ObjectList, StringList };

class Value {
 public:
  using Storage =
      std::variant<std::monostate, bool, int64_t, double, std::string, Object, Record, List, ObjectList, StringList>;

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
  Value* find(std::string_view key);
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

// Object's small members, once Value is complete.
inline Object::iterator Object::begin() noexcept { return m_.begin(); }
inline Object::iterator Object::end() noexcept { return m_.end(); }
inline Object::const_iterator Object::begin() const noexcept { return m_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return m_.end(); }
inline Object::reverse_iterator Object::rbegin() noexcept { return m_.rbegin(); }
inline Object::reverse_iterator Object::rend() noexcept { return m_.rend(); }
inline Object::const_reverse_iterator Object::rbegin() const noexcept { return m_.rbegin(); }
inline Object::const_reverse_iterator Object::rend() const noexcept { return m_.rend(); }
inline size_t Object::size() const noexcept { return m_.size(); }
inline bool Object::empty() const noexcept { return m_.empty(); }
inline void Object::swap(Object& other) noexcept { m_.swap(other.m_); }
inline size_t Object::count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
inline bool Object::contains(std::string_view key) const { return find(key) != end(); }

bool operator==(const Record& a, const Record& b);

// Name of the value's kind, as "%T" shows it.
std::string TypeName(const Value& v);

}  // namespace core
