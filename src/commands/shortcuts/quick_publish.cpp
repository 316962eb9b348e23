// quick-publish: choose one of the user's guilds, then one of its channels,
// and publish the post there. The post flags pass through to PublishFeed,
// which makes every check of the post itself at the last step.
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "commands/manage/handlers.h"
#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/frame.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/params.h"

namespace commands::shortcuts {

// The feed handlers and readers the shortcuts chain.
using namespace commands::feed;

namespace {

// Only steps 0 (guild) and 1 (channel) are resumable; the publish happens inside step 1.
constexpr int64_t kTotalSteps = 5;
constexpr const char* kUse = "quick-publish";
constexpr const char* kNoGuilds = "未找到已加入的频道";
constexpr const char* kNoChannels = "该频道没有可用版块";

// The guild's channel list; empty when the result holds none.
core::Result<core::List> FetchChannelList(const std::string& guild_id) {
  // A result without "channels" gives an empty list, which callers treat as "no channels".
  core::HandlerResult r = CallStep("manage", commands::manage::GetGuildChannelList, {{"guild_id", guild_id}});
  if (r.err) return r.err;
  return ToSlice(r.data.find("channels"));
}

// The label is the channel name alone. Items that are not objects are skipped.
std::vector<ui::SelectOption> BuildChannelSelectOptions(const core::List& channels) {
  std::vector<ui::SelectOption> out;
  for (const auto& c : channels) {
    if (!c.is_object()) continue;
    std::string id = core::FormatV(Member(c, "channel_id"));
    out.push_back({core::FormatV(Member(c, "channel_name")), id, id});
  }
  return out;
}

// Writes the chosen ids into `params` in place, replacing any guild_id or channel_id given as
// flags. The other post flags reach PublishFeed unchanged.
core::HandlerResult Publish(core::Object& params, const std::string& guild_id, const std::string& channel_id) {
  params["guild_id"] = guild_id;
  params["channel_id"] = channel_id;
  return CallStep("feed", PublishFeed, params);
}

// Shows the guild picker, then the channel picker, then publishes. An empty list or a cancelled
// picker returns no error after a note.
core::Error QuickPublishHuman(core::Object& params) {
  auto guilds = FetchGuildList();
  if (!guilds.ok()) return guilds.error();
  auto guild_rows = BuildGuildSelectOptions(*guilds);
  if (guild_rows.empty()) {
    Note(kNoGuilds);
    return {};
  }
  auto guild_id = PickValue("选择频道", guild_rows);
  if (!guild_id) return {};
  auto channels = FetchChannelList(*guild_id);
  if (!channels.ok()) return channels.error();
  auto channel_rows = BuildChannelSelectOptions(*channels);
  if (channel_rows.empty()) {
    Note(kNoChannels);
    return {};
  }
  auto channel_id = PickValue("选择版块", channel_rows);
  if (!channel_id) return {};
  core::HandlerResult published = Publish(params, *guild_id, *channel_id);
  if (published.err) return published.err;
  ShowResult(published);
  return {};
}

// Step 0: the guild is chosen; its channels are offered next.
core::Error GuildStep(Resumed& r) {
  shortcut::Session& s = r.session;
  auto guild = ReadPick(r, "guilds");
  if (!guild.ok()) return core::WriteError(guild.error());
  const std::string guild_id = core::FormatV(Field(**guild, "guild_id"));
  auto channels = FetchChannelList(guild_id);
  if (!channels.ok()) return core::WriteError(channels.error());  // the session stays at step 0
  // A guild without channels ends the session, since no later pick could succeed.
  if (channels->empty()) {
    s.Delete();
    return core::WriteError(core::Error::Plain(kNoChannels));
  }
  // The channel list replaces nothing else in the context, so the next --pick indexes this list
  // while "guilds" stays stored.
  s.context["guild_id"] = guild_id;
  s.context["channels"] = *channels;
  s.step = 1;
  return SaveAndWait(s, kTotalSteps, *channels, "选择要发帖的版块", {"channel_name"}, PickResumeCommand(kUse, s.id));
}

// Step 1: the channel is chosen and the post published.
core::Error ChannelStep(Resumed& r) {
  const shortcut::Session& s = r.session;
  auto channel = ReadPick(r, "channels");
  if (!channel.ok()) return core::WriteError(channel.error());
  const std::string channel_id = core::FormatV(Field(**channel, "channel_id"));
  // r.params holds the first call's saved parameters overlaid by this call's, so post flags given
  // only at the start still reach PublishFeed.
  core::HandlerResult published = Publish(r.params, core::FormatV(Field(s.context, "guild_id")), channel_id);
  // The session ends whether or not the publish succeeded, so a failed publish cannot be resumed
  // under this id.
  s.Delete();
  if (published.err) return core::WriteError(published.err);
  return WriteDone(std::move(published.data));
}

core::Error QuickPublishResume(core::Object& params, const std::string& id) {
  auto r = LoadResumed(id, params);
  if (!r.ok()) return core::WriteError(r.error());
  switch (r->session.step) {
    case 0:
      return GuildStep(*r);
    case 1:
      return ChannelStep(*r);
    default:
      return InvalidStep(r->session);
  }
}

core::Error QuickPublishJSON(core::Object& params) {
  // With a resume id, the guild list is not fetched again.
  if (std::string id = core::GetStr(params, "resume_id"); !id.empty()) return QuickPublishResume(params, id);
  auto result = FetchGuildList();
  if (!result.ok()) return core::WriteError(result.error());
  core::List guilds = MergeGuildLists(*result);
  // No joined guilds means an error and no session.
  if (guilds.empty()) return core::WriteError(core::Error::Plain(kNoGuilds));
  shortcut::Session s = shortcut::New(kUse);
  s.context["guilds"] = guilds;
  // Keeps the post flags for the publish at step 1.
  shortcut::SaveParams(s, params);
  return SaveAndWait(s, kTotalSteps, guilds, "选择要发帖的频道", {"name", "member_count", "role"},
                     PickResumeCommand(kUse, s.id));
}

}  // namespace

core::Error QuickPublishRunE(core::cli::Command& cmd, const std::vector<std::string>&) {
  return RunShortcut(cmd, QuickPublishHuman, QuickPublishJSON);
}

}  // namespace commands::shortcuts
