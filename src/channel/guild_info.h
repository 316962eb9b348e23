// The guild record of "get_guild_info": its field filter and a guild's name.
#pragma once

#include <string>

#include "core/value.h"

namespace channel {

// The field filter of "get_guild_info" (seven fields, each 1).
core::Object GuildInfoFilter();

// The guild's name through "get_guild_info"; "" (with a line on standard
// error) when the call fails.
std::string ResolveGuildName(const std::string& guild_id);

}  // namespace channel
