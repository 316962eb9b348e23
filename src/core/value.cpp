#include "core/value.h"

namespace core {

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value::Value(bool b) : v_(b) {}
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

Record& Record::add(std::string key, Value v) {
  fields.emplace_back(std::move(key), std::move(v));
  return *this;
}

const Value* Record::find(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

bool operator==(const Record& a, const Record& b) { return a.fields == b.fields; }

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

double Value::number() const {
  if (is_int()) return static_cast<double>(as_int());
  if (is_double()) return as_double();
  return 0;
}

const Value* Value::find(std::string_view key) const {
  if (is_object()) {
    const auto& o = as_object();
    auto it = o.find(std::string(key));
    return it == o.end() ? nullptr : &it->second;
  }
  if (is_record()) return as_record().find(key);
  return nullptr;
}

const Value* Value::find_non_null(std::string_view key) const {
  const Value* v = find(key);
  return (v && !v->is_null()) ? v : nullptr;
}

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

size_t Value::list_size() const {
  switch (kind()) {
    case Kind::List: return as_list().size();
    case Kind::ObjectList: return as_object_list().size();
    case Kind::StringList: return as_string_list().size();
    default: return 0;
  }
}

std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "float64";
    case Kind::String: return "string";
    case Kind::Object: return "map[string]interface {}";
    case Kind::Record: return "struct";
    case Kind::List: return "[]interface {}";
    case Kind::ObjectList: return "[]map[string]interface {}";
    case Kind::StringList: return "[]string";
  }
  return "?";
}

}  // namespace core
