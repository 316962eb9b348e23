/*
 * Asks the MCP service for one guild's record and reads the guild's name from the reply, accepting
 * both camel-case and snake-case spellings at each level.
 */
#include "channel/guild_info.h"

#include <string_view>

#include "channel/convert.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/io.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace channel {

core::Object GuildInfoFilter() {
  return core::Object{
      {"uint32_create_time", int64_t{1}},
      {"uint32_member_num", int64_t{1}},
      {"uint32_guild_name", int64_t{1}},
      {"uint32_profile", int64_t{1}},
      {"uint32_face_seq", int64_t{1}},
      {"uint32_guild_number", int64_t{1}},
      {"uint32_vistor_interaction_all_switch", int64_t{1}},
  };
}

std::string ResolveGuildName(const std::string& guild_id) {
  // The request names one guild and nests the seven-field info filter under "filter".
  core::Object args{{"filter", core::Object{{"info", GuildInfoFilter()}}},
                    {"req_guild_infos", core::List{core::Object{{"guild_id", guild_id}}}}};
  auto res = mcp::CallMCP("get_guild_info", args);
  if (!res.ok()) {
    core::StderrLine(core::Format("[resolveGuildName] MCP 调用失败 guild_id=%s: %v", {guild_id, res.error()}));
    return "";
  }
  const core::Value content(channel::GetStructuredContent(*res));
  // Every spelling of the list and of its record is tried in turn until one
  // names the guild.
  for (std::string_view list_key : {"rspGuildInfo", "rsp_guild_info"}) {
    // Only the first item of each list spelling is examined.
    const core::Value* first = core::FirstListItem(content, list_key);
    if (!first) continue;
    for (std::string_view inner_key : {"msgGuildInfo", "msg_guild_info"}) {
      const core::Value* inner = core::FirstMap(*first, {inner_key});
      if (!inner) continue;
      std::string name = channel::FirstStr(*inner, {"guildName", "guild_name"});
      if (!name.empty()) return name;
      std::string raw = channel::FirstStr(*inner, {"bytesGuildName", "bytes_guild_name"});
      // When the plain name is missing, the base64 form is decoded. Text that fails to decode, or
      // decodes to nothing, is returned as it stands.
      if (!raw.empty()) {
        auto decoded = core::Base64Decode(raw);
        if (decoded && !decoded->empty()) return *decoded;
        return raw;
      }
    }
  }
  // An empty result also means the reply named no guild; unlike a failed call, this case writes
  // nothing to standard error.
  return "";
}

}  // namespace channel
