// Argument key conversion: snake_case to camelCase, with the keys the
// service expects unconverted.
#include <array>
#include <cctype>
#include <string_view>

#include "mcp/client.h"

namespace mcp {
namespace {

// Direct members of an object under "sign" keep these names.
constexpr std::array<std::string_view, 4> kSignPreservedKeys = {"guild_id", "channel_id", "group_id", "channel_type"};
// Top-level arguments copied with key and value untouched.
constexpr std::array<std::string_view, 1> kRawTopLevelKeys = {"client_content"};

// A linear scan is enough for these fixed sets of one and four keys.
template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view key) {
  for (auto k : set) {
    if (k == key) return true;
  }
  return false;
}

// Declared ahead because ConvertObject and Convert call each other.
core::Value Convert(const core::Value& v, bool in_sign, bool top_level);

// Rules are tried in order: a raw top-level key is copied with its value unconverted; a preserved
// key directly under "sign" keeps its name; any other key is camelCased. For example,
// {"sign":{"guild_id":1,"msg_seq":2}} becomes {"sign":{"guild_id":1,"msgSeq":2}}.
core::Object ConvertObject(const core::Object& obj, bool in_sign, bool top_level) {
  core::Object out;
  for (const auto& [key, value] : obj) {
    if (top_level && In(kRawTopLevelKeys, key)) {
      out[key] = value;
    } else if (in_sign && In(kSignPreservedKeys, key)) {
      // The value under a preserved key is still converted, but with in_sign cleared, so objects
      // nested below it get camelCase keys.
      out[key] = Convert(value, false, false);
    } else {
      out[SnakeToCamel(key)] = Convert(value, key == "sign", false);
    }
  }
  return out;
}

// Lists and object lists pass in_sign on, so objects in a list under "sign" also keep the
// preserved keys; below the first level top_level is always false, and scalars come back
// unchanged.
core::Value Convert(const core::Value& v, bool in_sign, bool top_level) {
  switch (v.kind()) {
    case core::Kind::Object:
      return ConvertObject(v.as_object(), in_sign, top_level);
    case core::Kind::Record: {
      core::Object as_map;
      // emplace keeps the first field when a record repeats a name.
      for (const auto& [k, val] : v.as_record().fields) as_map.emplace(k, val);
      return ConvertObject(as_map, in_sign, top_level);
    }
    case core::Kind::List: {
      core::List out;
      out.reserve(v.as_list().size());
      for (const auto& item : v.as_list()) out.push_back(Convert(item, in_sign, false));
      return out;
    }
    case core::Kind::ObjectList: {
      core::List out;
      for (const auto& item : v.as_object_list()) out.push_back(ConvertObject(item, in_sign, false));
      return out;
    }
    default:
      return v;
  }
}

}  // namespace

// Keys without an underscore come back unchanged. The first part is kept as it is, and each later
// non-empty part gets its first character uppercased; empty parts from doubled, leading or
// trailing underscores vanish: "channel_type" gives "channelType", "a__b_" gives "aB" and "_x"
// gives "X".
std::string SnakeToCamel(const std::string& key) {
  if (key.find('_') == std::string::npos) return key;
  std::string out;
  out.reserve(key.size());
  size_t start = 0;
  bool first = true;
  while (start <= key.size()) {
    size_t us = key.find('_', start);
    if (us == std::string::npos) us = key.size();
    std::string_view part(key.data() + start, us - start);
    if (first) {
      out.append(part);
      first = false;
    } else if (!part.empty()) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
      out.append(part.substr(1));
    }
    start = us + 1;
  }
  return out;
}

// Only this outermost object counts as top level for the raw-key rule.
core::Object ToCamelKeys(const core::Object& args) { return ConvertObject(args, false, true); }

}  // namespace mcp
