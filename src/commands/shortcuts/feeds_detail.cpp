// latest-feeds-detail and hot-feeds-detail: choose one of the user's
// guilds, list its newest (get type 2) or hot (1) posts and fetch each
// post's detail.
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/frame.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/params.h"

namespace commands::shortcuts {

// The feed handlers and readers the shortcuts chain.
using namespace commands::feed;

namespace {

// Only step 0 is resumable; the listing and the detail lookups both happen in that one resume.
constexpr int64_t kTotalSteps = 3;
// Used when "count" is absent from the parameters.
constexpr int64_t kDefaultCount = 10;

core::HandlerResult ListGuildFeeds(const std::string& guild_id, int64_t get_type, int64_t count) {
  return CallStep("feed", GetGuildFeeds, {{"guild_id", guild_id}, {"get_type", get_type}, {"count", count}});
}

// Shows the guild picker, then one feed card per fetched detail. Posts whose lookup failed just
// don't appear.
core::Error FeedsDetailHuman(core::Object& params, int64_t get_type) {
  auto guilds = FetchGuildList();
  if (!guilds.ok()) return guilds.error();
  auto rows = BuildGuildSelectOptions(*guilds);
  if (rows.empty()) {
    Note("未找到已加入的频道");
    return {};
  }
  auto guild_id = PickValue("选择频道", rows);
  if (!guild_id) return {};
  core::HandlerResult listed = ListGuildFeeds(*guild_id, get_type, core::GetInt(params, "count", kDefaultCount));
  if (listed.err) return listed.err;
  // A result without "feeds" gives an empty list and takes the "no posts" branch.
  core::List posts = ToSlice(listed.data.find("feeds"));
  if (posts.empty()) {
    Note("该频道没有帖子");
    return {};
  }
  core::DisplayHint card;
  card.layout = "feed";
  for (const auto& detail : EnrichFeedDetails(posts)) ShowResult({detail, card, {}});
  return {};
}

core::Error FeedsDetailResume(core::Object& params, const std::string& id, int64_t get_type) {
  auto r = LoadResumed(id, params);
  if (!r.ok()) return core::WriteError(r.error());
  const shortcut::Session& s = r->session;
  // Any step but 0 deletes the session and writes an error.
  if (s.step != 0) return InvalidStep(s);
  auto guild = ReadPick(*r, "guilds");
  if (!guild.ok()) return core::WriteError(guild.error());
  const std::string guild_id = core::FormatV(Field(**guild, "guild_id"));
  // The kind chosen by the first call wins over the command that resumes.
  if (auto it = s.context.find("get_type"); it != s.context.end() && it->second.is_number())
    get_type = static_cast<int64_t>(it->second.number());
  core::HandlerResult listed = ListGuildFeeds(guild_id, get_type, core::GetInt(r->params, "count", kDefaultCount));
  // A failed listing ends the session, so the guild must be picked again from a new first call.
  if (listed.err) {
    s.Delete();
    return core::WriteError(listed.err);
  }
  core::List details = EnrichFeedDetails(ToSlice(listed.data.find("feeds")));
  s.Delete();
  const int64_t count = static_cast<int64_t>(details.size());
  // count is the number of details fetched, not of posts listed: 10 posts with 2 failed lookups
  // give 8. With no details, "feeds" is null.
  return WriteDone(core::Object{{"guild_id", guild_id},
                                {"feeds", details.empty() ? core::Value() : core::Value(std::move(details))},
                                {"count", count}});
}

core::Error FeedsDetailJSON(core::Object& params, int64_t get_type) {
  // Any get_type other than 1 is labelled latest; the session name below is built the same way.
  const std::string use = get_type == 1 ? "hot-feeds-detail" : "latest-feeds-detail";
  if (std::string id = core::GetStr(params, "resume_id"); !id.empty()) return FeedsDetailResume(params, id, get_type);
  auto result = FetchGuildList();
  if (!result.ok()) return core::WriteError(result.error());
  core::List guilds = MergeGuildLists(*result);
  // No joined guilds means an error and no session.
  if (guilds.empty()) return core::WriteError(core::Error::Plain("未找到已加入的频道"));
  shortcut::Session s = shortcut::New(std::string("feeds-detail-") + (get_type == 1 ? "hot" : "latest"));
  s.context["guilds"] = guilds;
  // Saved so the resume keeps this kind even when it is resumed through the other command.
  s.context["get_type"] = get_type;
  shortcut::SaveParams(s, params);
  return SaveAndWait(s, kTotalSteps, guilds, "选择要查看的频道", {"name", "member_count", "role"},
                     PickResumeCommand(use, s.id));
}

}  // namespace

// Makes one sequential GetFeedDetail call per post and keeps the input order. An empty id or the
// text "<nil>" skips the post. A failed lookup, or one whose data is not an object, is dropped
// without error.
core::List EnrichFeedDetails(const core::List& posts) {
  core::List out;
  for (const auto& post : posts) {
    if (!post.is_object()) continue;
    std::string id = core::FormatV(Member(post, "feed_id"));
    if (id.empty() || id == "<nil>") continue;
    core::HandlerResult r = CallStep("feed", GetFeedDetail, {{"feed_id", id}});
    if (!r.err && r.data.is_object()) out.push_back(std::move(r.data));
  }
  return out;
}

core::Error FeedsDetailRunE(core::cli::Command& cmd, int64_t get_type) {
  return RunShortcut(
      cmd, [&](core::Object& p) { return FeedsDetailHuman(p, get_type); },
      [&](core::Object& p) { return FeedsDetailJSON(p, get_type); });
}

core::Error LatestFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>&) {
  return FeedsDetailRunE(cmd, 2);
}

core::Error HotFeedsDetailRunE(core::cli::Command& cmd, const std::vector<std::string>&) {
  return FeedsDetailRunE(cmd, 1);
}

}  // namespace commands::shortcuts
