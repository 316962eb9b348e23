// Cleaning of raw notices of the three sources into flat cleaned notices
// with fixed keys (see baseline.h CleanedNotice). Cleaning never fails:
// missing or ill-typed parts give empty values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"
#include "notices/baseline.h"

namespace notices {

// An element of the "notices" list of get_interact_notice.
CleanedNotice CleanNotice(const core::Value& raw);
// An element of the notice list of get_notice_list (join requests etc.).
CleanedNotice CleanSystemNotice(const core::Value& raw);
// Time of a raw system notice for its watermark.
int64_t SystemNoticeTimestamp(const core::Value& raw);
// One direct message; `time_text` is the message time in decimal seconds.
CleanedNotice CleanDMNotice(const std::string& guild_id, const std::string& channel_id, const std::string& sender_nick,
                            const std::string& text, const std::string& time_text);
// The channels of a query_normal_dm_list result; entries without a guild
// or channel id are left out.
std::vector<DMChannelBaseline> ExtractDMList(const core::Value& result);

}  // namespace notices
