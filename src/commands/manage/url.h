// Share links as the manage commands read them: the address is split by
// platform::ParseURL (under the share-link rules), then host, path and query
// are decoded here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace commands::manage {

struct ParsedURL {
  std::string scheme;     // lower-cased
  std::string host;       // authority without user info, port kept
  std::string path;       // unescaped
  std::string raw_query;  // text after the first "?"
  // Query values per key (%-decoded, "+" as blank), in order of appearance.
  std::map<std::string, std::vector<std::string>> query;

  // First value of `key`, or "".
  std::string QueryValue(const std::string& key) const;
};

// Parses a URL. Errors read `parse "<url>": <reason>`.
core::Result<ParsedURL> ParseURL(std::string_view raw);

}  // namespace commands::manage
