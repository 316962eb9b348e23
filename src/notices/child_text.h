// Notice texts handed to another program as an argument or an environment
// value: whole (a NUL becomes U+FFFD) and short enough for exec, so no
// notice is lost for its bytes or its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace notices {

// Where a text too long for exec was shortened.
inline constexpr std::string_view kCutMark = "…（内容过长，已截断）";

// The bytes one text may take when `copies` copies of it go to one child
// along with `other` bytes of further arguments: below the kernel's limit
// of a single argument or variable (128 KiB, less room for the variable's
// name) and the text's share of the argument space the environment leaves.
size_t ChildTextRoom(size_t copies, size_t other);

// platform::ChildText(text), and when that is longer than `room` bytes,
// shortened to `room` with kCutMark at the cut: the text's last lines (the
// card's place and what to do) stay when they are short, the rest is cut
// on a UTF-8 boundary.
std::string FitChildText(std::string_view text, size_t room);

// The texts in order, joined by `sep` into as few runs of at most `room`
// bytes as they fit in, each text made fit (FitChildText) first.
std::vector<std::string> PackChildTexts(const std::vector<std::string>& texts, std::string_view sep, size_t room);

}  // namespace notices
