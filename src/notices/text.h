// Small text helper of the notice code.
#pragma once

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace notices {

// The first `limit` code points of s followed by `more` when s is longer;
// s itself otherwise.
inline std::string CutCodePoints(const std::string& s, size_t limit, std::string_view more) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < limit) {
    size_t w;
    core::DecodeRune(s, i, &w);
    i += w;
    ++count;
  }
  if (i >= s.size()) return s;
  return s.substr(0, i) + std::string(more);
}

}  // namespace notices
