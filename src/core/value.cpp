/*
 * Implements the sorted flat map Object, the ordered field list Record and the variant Value.
 * Object keeps m_ sorted by byte order with one member per key: lookups binary search through
 * lower_bound, and every adding path goes through slot, which checks the last key first so members
 * added in ascending order are appended without a search. Value's variant alternatives follow
 * Kind's order, so kind() is a cast of the variant index. Value::find dispatches to Object's
 * binary search or Record's linear scan.
 */
#include "core/value.h"

#include <algorithm>
#include <stdexcept>

namespace core {

// --- Object -----------------------------------------------------------------

Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

// Goes through insert, which leaves an existing key alone, so {{"a", 1}, {"a", 2}} keeps a = 1.
Object::Object(std::initializer_list<value_type> init) {
  m_.reserve(init.size());
  for (const auto& member : init) insert(member);
}

// Already strictly ascending input (no repeated keys) is taken as it is. Otherwise stable_sort
// keeps equal keys in input order, so the last of each run is the last one given: [b:1, a:2, b:3]
// sorts to [a:2, b:1, b:3] and compacts to [a:2, b:3].
Object Object::FromMembers(Members members) {
  const auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  Object out;
  bool strictly_sorted = true;
  // Stops at the first pair out of order or equal; zero or one member counts as sorted.
  for (size_t i = 1; i < members.size() && strictly_sorted; ++i)
    strictly_sorted = members[i - 1].first < members[i].first;
  if (!strictly_sorted) {
    std::stable_sort(members.begin(), members.end(), less);
    // Of each run of one key keep the last member.
    size_t kept = 0;
    // Member i is kept only when the next member has another key. Since kept never passes i, a
    // move never overwrites a member still to be read.
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    // Drops the moved-from tail left after compaction.
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }
  out.m_ = std::move(members);
  return out;
}

void Object::clear() noexcept { m_.clear(); }

// A key equal to the last key is not past the end, so it falls through to the binary search and is
// found there.
Object::iterator Object::slot(std::string_view key, bool* found) {
  // Members usually arrive in key order: then the end is the place.
  if (m_.empty() || std::string_view(m_.back().first) < key) {
    *found = false;
    return m_.end();
  }
  auto it = lower_bound(key);
  *found = it != m_.end() && it->first == key;
  return it;
}

// Compares as string_view, so a lookup never builds a std::string from the key.
Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(m_.begin(), m_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(m_.begin(), m_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

// lower_bound gives the first member not less than key; only an equal key counts as found.
Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return (it != m_.end() && it->first == key) ? it : m_.end();
}

Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return (it != m_.end() && it->first == key) ? it : m_.end();
}

Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == m_.end()) throw std::out_of_range("core::Object::at: no member " + std::string(key));
  return it->second;
}

const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == m_.end()) throw std::out_of_range("core::Object::at: no member " + std::string(key));
  return it->second;
}

// The null value is placed at its sorted position. The returned reference is invalidated by any
// later insert or erase.
Value& Object::operator[](std::string_view key) {
  bool found;
  auto it = slot(key, &found);
  if (!found) it = m_.emplace(it, std::string(key), Value());
  return it->second;
}

// An existing key is not overwritten: the result points at the old member with false.
std::pair<Object::iterator, bool> Object::insert(const value_type& member) {
  bool found;
  auto it = slot(member.first, &found);
  if (found) return {it, false};
  return {m_.insert(it, member), true};
}

std::pair<Object::iterator, bool> Object::insert(value_type&& member) {
  bool found;
  auto it = slot(member.first, &found);
  if (found) return {it, false};
  return {m_.insert(it, std::move(member)), true};
}

// Unlike insert, an existing member's value is replaced; the bool is still false because nothing
// was added.
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string key, Value v) {
  bool found;
  auto it = slot(key, &found);
  if (found) {
    it->second = std::move(v);
    return {it, false};
  }
  return {m_.emplace(it, std::move(key), std::move(v)), true};
}

std::pair<Object::iterator, bool> Object::emplace(std::string key, Value v) {
  return insert(value_type(std::move(key), std::move(v)));
}

// Same as emplace: key and value are already built when either is called, and an existing key is
// left unchanged.
std::pair<Object::iterator, bool> Object::try_emplace(std::string key, Value v) {
  return emplace(std::move(key), std::move(v));
}

Object::iterator Object::erase(const_iterator pos) { return m_.erase(pos); }

Object::iterator Object::erase(const_iterator first, const_iterator last) { return m_.erase(first, last); }

// Returns 0 or 1, since keys are unique.
size_t Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == m_.end()) return 0;
  m_.erase(it);
  return 1;
}

// Both sides are sorted with unique keys, so maps with the same members compare equal whatever
// order they were built in.
bool operator==(const Object& a, const Object& b) { return a.m_ == b.m_; }

// --- Value ------------------------------------------------------------------

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value::Value(bool b) : v_(b) {}
// int, long and unsigned forward here, so every integer is stored as int64_t.
Value::Value(long long i) : v_(static_cast<int64_t>(i)) {}
Value::Value(double d) : v_(d) {}
Value::Value(const char* s) : v_(std::string(s)) {}
Value::Value(std::string s) : v_(std::move(s)) {}
Value::Value(std::string_view s) : v_(std::string(s)) {}
Value::Value(Object o) : v_(std::move(o)) {}
Value::Value(Record r) : v_(std::move(r)) {}
Value::Value(List l) : v_(std::move(l)) {}
Value::Value(ObjectList l) : v_(std::move(l)) {}
Value::Value(StringList l) : v_(std::move(l)) {}

Record::Record(std::initializer_list<std::pair<std::string, Value>> init) : fields(init) {}

// Appends without checking for the key, so a record can hold one key twice; find then returns the
// first.
Record& Record::add(std::string key, Value v) {
  fields.emplace_back(std::move(key), std::move(v));
  return *this;
}

const Value* Record::find(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

// Order-sensitive, unlike Object: the same fields in another order differ.
bool operator==(const Record& a, const Record& b) { return a.fields == b.fields; }

// Variant equality: the alternative must match too, so Int 1 and Double 1.0 are not equal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

// Any non-number, including a string such as "5", gives 0.
double Value::number() const {
  if (is_int()) return static_cast<double>(as_int());
  if (is_double()) return as_double();
  return 0;
}

const Value* Value::find(std::string_view key) const {
  if (is_object()) {
    const auto& o = as_object();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
  }
  // Record lookup is a linear scan that returns the first field with the key.
  if (is_record()) return as_record().find(key);
  return nullptr;
}

// Delegates to the const overload; casting away const is sound because *this is non-const here.
Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value&>(*this).find(key)); }

const Value* Value::find_non_null(std::string_view key) const {
  const Value* v = find(key);
  return (v && !v->is_null()) ? v : nullptr;
}

// Elements of an object list become Object values and those of a string list String values. A
// non-list gives an empty list, indistinguishable from an empty List.
List Value::to_list() const {
  switch (kind()) {
    case Kind::List:
      return as_list();
    case Kind::ObjectList: {
      List out;
      for (const auto& o : as_object_list()) out.emplace_back(o);
      return out;
    }
    case Kind::StringList: {
      List out;
      for (const auto& s : as_string_list()) out.emplace_back(s);
      return out;
    }
    default:
      return {};
  }
}

// Counts without copying; a non-list gives 0.
size_t Value::list_size() const {
  switch (kind()) {
    case Kind::List:
      return as_list().size();
    case Kind::ObjectList:
      return as_object_list().size();
    case Kind::StringList:
      return as_string_list().size();
    default:
      return 0;
  }
}

std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "<nil>";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Double:
      return "float64";
    case Kind::String:
      return "string";
    case Kind::Object:
      return "map[string]interface {}";
    case Kind::Record:
      return "struct";
    case Kind::List:
      return "[]interface {}";
    case Kind::ObjectList:
      return "[]map[string]interface {}";
    case Kind::StringList:
      return "[]string";
  }
  return "?";
}

}  // namespace core
