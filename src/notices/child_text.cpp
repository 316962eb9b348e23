#include "notices/child_text.h"

#include <unistd.h>

#include <algorithm>

#include "platform/process.h"

namespace notices {
namespace {

// MAX_ARG_STRLEN (32 pages, its terminating NUL included), less room for
// the name of the variable that may carry the text.
constexpr size_t kOneString = 128 * 1024 - 1024;
// What a text gets however full the environment is.
constexpr size_t kLeastRoom = 4096;
// Argument pointers, the program path and the like.
constexpr size_t kSlack = 8192;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t ChildTextRoom(size_t copies, size_t other) {
  const long arg_max = ::sysconf(_SC_ARG_MAX);
  const size_t space = arg_max > 0 ? static_cast<size_t>(arg_max) : 128 * 1024;
  size_t used = other + kSlack;
  for (const std::string& kv : platform::ChildEnvironment()) used += kv.size() + 1 + sizeof(char*);
  const size_t share = space > used ? (space - used) / std::max<size_t>(copies, 1) : 0;
  return std::clamp(share, kLeastRoom, kOneString);
}

std::string FitChildText(std::string_view text, size_t room) {
  std::string t = platform::ChildText(text);
  if (t.size() <= room) return t;
  // The tail kept: whole last lines within an eighth of the room.
  size_t tail = t.size();
  for (size_t nl = t.rfind('\n'); nl != std::string::npos && t.size() - nl <= room / 8;
       nl = nl == 0 ? std::string::npos : t.rfind('\n', nl - 1))
    tail = nl;
  const size_t fixed = kCutMark.size() + (t.size() - tail);
  size_t head = room > fixed ? room - fixed : 0;
  while (head > 0 && IsContinuationByte(t[head])) --head;
  return t.substr(0, head).append(kCutMark).append(t, tail);
}

std::vector<std::string> PackChildTexts(const std::vector<std::string>& texts, std::string_view sep, size_t room) {
  std::vector<std::string> runs;
  for (const std::string& text : texts) {
    std::string fit = FitChildText(text, room);
    if (!runs.empty() && runs.back().size() + sep.size() + fit.size() <= room)
      runs.back().append(sep).append(fit);
    else
      runs.push_back(std::move(fit));
  }
  return runs;
}

}  // namespace notices
