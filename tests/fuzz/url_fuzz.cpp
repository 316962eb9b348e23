// Fuzz target: addresses, read by the transport's rules, by every other
// combination of the rules, and as share links by the manage commands.
#include <cstdint>
#include <string_view>

#include "commands/manage/url.h"
#include "platform/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int bits = 0; bits < 128; ++bits) {
    platform::URLRules rules;
    rules.first_segment_spans_query = bits & 1;
    rules.bracket_ends_at_last = bits & 2;
    rules.name_text_after_bracket = bits & 4;
    if (bits & 8) rules.refused_in_host = "";
    rules.request_target = bits & 16;
    rules.check_escapes = bits & 32;
    rules.check_user_info = bits & 64;
    if (auto parts = platform::ParseURL(text, rules); parts.ok()) (void)parts->HostPort();
  }
  if (auto link = commands::manage::ParseURL(text); link.ok()) (void)link->QueryValue("id");
  return 0;
}
