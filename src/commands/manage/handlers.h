// Handlers of the guild and user read commands of the "manage" domain. Each
// takes the parameter map and returns data, a display hint and an error.
// The feed shortcuts call GetGuildChannelList and GetMyJoinGuildInfo
// directly for their pickers.
#pragma once

#include <optional>
#include <string>

#include "core/registry.h"

namespace commands::manage {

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

// get-guild-member-list: up to 50 distinct members per run, bucketed by
// role, with an opaque next_page_token ("sections").
core::HandlerResult GetGuildMemberList(const core::Params& params);
// guild-member-search: {members, match_count, next_pos?, has_more} ("table").
core::HandlerResult GuildMemberSearch(const core::Params& params);
// search-guild-content: guilds, posts or authors by keyword ("sections").
// search-and-join reads the "channels" rows.
core::HandlerResult SearchGuildContent(const core::Params& params);

// join-guild: joins, or answers what verification the guild asks for.
// search-and-join calls it with only "guild_id".
core::HandlerResult JoinGuild(const core::Params& params);
core::HandlerResult GetJoinGuildSetting(const core::Params& params);
core::HandlerResult UpdateJoinGuildSetting(const core::Params& params);

// Guild creation and edits.
core::HandlerResult CreateThemePrivateGuild(const core::Params& params);
core::HandlerResult UpdateGuildInfo(const core::Params& params);
core::HandlerResult UploadGuildAvatar(const core::Params& params);
core::HandlerResult ModifyGuildNumber(const core::Params& params);
core::HandlerResult LeaveGuild(const core::Params& params);

// Administration: admins, role members, kick, mute, channels, role groups.
core::HandlerResult AddAdmin(const core::Params& params);
core::HandlerResult RemoveAdmin(const core::Params& params);
core::HandlerResult AddRoleMembers(const core::Params& params);
core::HandlerResult RemoveRoleMembers(const core::Params& params);
core::HandlerResult KickGuildMember(const core::Params& params);
// Mutes ("time_stamp" the end time) or, with "time_stamp" "0", unmutes the
// member "tiny_id" (else "member_tinyid", "tinyid") of "guild_id". Also
// called directly by the feed shortcut that deletes a post and mutes its
// author. Summary "已解除禁言" for "0", else "已禁言成员".
core::HandlerResult ModifyMemberShutUp(const core::Params& params);
core::HandlerResult CreateChannel(const core::Params& params);
core::HandlerResult ModifyChannel(const core::Params& params);
core::HandlerResult DeleteChannel(const core::Params& params);
core::HandlerResult CreateGuildRoleGroup(const core::Params& params);
core::HandlerResult ModifyGuildRoleGroup(const core::Params& params);

// push-group-dm-msg: a direct message, the recipient given or found by the
// number of a stored direct-message notice ("--ref").
core::HandlerResult PushGroupDmMsg(const core::Params& params);

// A guild's inner record (byte fields decoded) for enriching search
// results; nothing on any failure.
std::optional<core::Object> FetchGuildInfoBrief(const std::string& guild_id);

}  // namespace commands::manage
