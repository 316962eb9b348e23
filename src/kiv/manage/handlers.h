// Handlers of the guild and user read commands of the "manage" domain. Each
// takes the parameter map and returns data, a display hint and an error.
// The feed shortcuts call GetGuildChannelList and GetMyJoinGuildInfo
// directly for their pickers.
#pragma once

#include <optional>
#include <string>

#include "core/registry.h"

namespace kiv::manage {

// get-guild-info: one guild's flat profile record ("detail").
core::HandlerResult GetGuildInfo(const core::Params& params);
// get-guild-channel-list: {guild_id, channels (list of objects or null),
// count} ("table").
core::HandlerResult GetGuildChannelList(const core::Params& params);
// get-guild-share-url: {guild_id, share_url} ("detail").
core::HandlerResult GetGuildShareURL(const core::Params& params);
// get-share-info: what a share link points to ("detail").
core::HandlerResult GetShareInfo(const core::Params& params);
// get-user-info: a user's profile, globally or inside one guild ("detail").
core::HandlerResult GetUserInfo(const core::Params& params);
// get-my-join-guild-info: {created_guilds, managed_guilds, joined_guilds
// (lists of objects or null), total_count} ("sections").
core::HandlerResult GetMyJoinGuildInfo(const core::Params& params);

// A guild's inner record (byte fields decoded) for enriching search
// results; nothing on any failure.
std::optional<core::Object> FetchGuildInfoBrief(const std::string& guild_id);

}  // namespace kiv::manage
