#include "channel/guild_info.h"

#include <string_view>

#include "channel/convert.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/io.h"
#include "mcp/client.h"

namespace channel {

namespace {

// The first element of the list under `key` when it is a non-empty list.
const core::Value* FirstListItem(const core::Value& m, std::string_view key) {
  const core::Value* v = m.find(key);
  if (!v || v->kind() != core::Kind::List || v->as_list().empty()) return nullptr;
  return &v->as_list().front();
}

}  // namespace

core::Object GuildInfoFilter() {
  return core::Object{
      {"uint32_create_time", int64_t{1}},  {"uint32_member_num", int64_t{1}},
      {"uint32_guild_name", int64_t{1}},   {"uint32_profile", int64_t{1}},
      {"uint32_face_seq", int64_t{1}},     {"uint32_guild_number", int64_t{1}},
      {"uint32_vistor_interaction_all_switch", int64_t{1}},
  };
}

std::string ResolveGuildName(const std::string& guild_id) {
  core::Object args{{"filter", core::Object{{"info", GuildInfoFilter()}}},
                    {"req_guild_infos", core::List{core::Object{{"guild_id", guild_id}}}}};
  auto res = mcp::CallMCP("get_guild_info", args);
  if (!res.ok()) {
    core::StderrLine(core::Format("[resolveGuildName] MCP 调用失败 guild_id=%s: %v", {guild_id, res.error()}));
    return "";
  }
  const core::Value content(channel::GetStructuredContent(*res));
  for (const char* list_key : {"rspGuildInfo", "rsp_guild_info"}) {
    const core::Value* first = FirstListItem(content, list_key);
    if (!first || !first->is_object()) continue;
    for (const char* inner_key : {"msgGuildInfo", "msg_guild_info"}) {
      const core::Value* inner = first->find(inner_key);
      if (!inner || !inner->is_object()) continue;
      std::string name = channel::FirstStr(*inner, {"guildName", "guild_name"});
      if (!name.empty()) return name;
      std::string raw = channel::FirstStr(*inner, {"bytesGuildName", "bytes_guild_name"});
      if (!raw.empty()) {
        auto decoded = core::Base64Decode(raw);
        if (decoded && !decoded->empty()) return *decoded;
        return raw;
      }
    }
  }
  return "";
}

}  // namespace channel
