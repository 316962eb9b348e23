// Readers of raw notices, stable notice ids, and the text cards of cleaned
// notices.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "notices/baseline.h"

namespace notices {

// The first key whose value tells something (core::kTellingText): non-empty
// text, a number other than 0 or a truth value, in its "%v" form; nested
// values are passed over. "" when none; a value that is not a map gives "".
// Unlike channel::FirstStr, which takes the first non-null member even when
// it reads "" or "0".
std::string FirstTellingStr(const core::Value& obj, std::initializer_list<std::string_view> keys);
// A time value of any shape as an integer: numbers truncated, decimal text
// (blanks around allowed), anything else 0.
int64_t ParseTimestamp(const core::Value* v);
// Time of a raw interaction notice (Unix seconds, 0 when none).
int64_t NoticeTimestamp(const core::Value& raw);
// Stable id of a raw interaction notice, compared at the watermark.
std::string NoticeIDFromRaw(const core::Value& raw);

// Headline word of a card.
std::string NoticeTypeLabel(const std::string& label, const std::string& source);
// Instruction line of a card ("" when none).
std::string NoticeActionTip(const std::string& source, const std::string& label);
// The text card of a cleaned notice; refs of 0 or less show no number.
std::string FormatNoticeCard(const CleanedNotice& n, int64_t ref);
// The cards without numbers, empty ones left out.
std::vector<std::string> NewNoticeCards(const std::vector<CleanedNotice>& notices);
// NewNoticeCards separated by a blank line.
std::string FormatNewNotices(const std::vector<CleanedNotice>& notices);

// Share link of a post for the "原帖：" line of cards: (guild id, channel
// id, post id) → URL, "" when none. Unset unless the worker loop sets it.
using ShareURLResolverFunc = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
inline ShareURLResolverFunc share_url_resolver;

}  // namespace notices
