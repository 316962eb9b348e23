// delete-and-mute: search a guild's posts, choose one, delete it, and
// optionally mute its author for a chosen time.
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

// The total reported in each waiting answer; the resume code here handles only steps 0 and 1, and
// any other saved step ends the session.
constexpr int64_t kTotalSteps = 4;
constexpr const char* kUse = "delete-and-mute";
constexpr const char* kPickTitle = "选择要删除的帖子";
constexpr const char* kMuteQuestion = "帖子已删除。是否要禁言该成员？";

// The delete request of the chosen post in the given guild.
core::Object DeleteRequest(const std::string& guild_id, const core::Object& row) {
  // When NumericString gives an empty text for the row's channel id, the request carries "0"
  // instead.
  std::string channel_id = NumericString(Field(row, "channel_id"));
  return {{"feed_id", Field(row, "feed_id")},
          {"guild_id", guild_id},
          {"channel_id", channel_id.empty() ? "0" : channel_id},
          {"create_time", NumericString(Field(row, "create_time_raw"))}};
}

// The duration goes through as text seconds, e.g. "3600" from the one-hour picker row.
core::HandlerResult Mute(const std::string& guild_id, const std::string& tiny_id, const std::string& seconds) {
  return CallStep("manage", commands::manage::ModifyMemberShutUp,
                  {{"guild_id", guild_id}, {"tiny_id", tiny_id}, {"time_stamp", seconds}});
}

// Runs search, pick, confirm, delete, then an optional mute. Every cancel returns no error: an
// empty search, a cancelled picker or a declined question. Only handler failures are returned. The
// delete result is shown before the mute question, so declining the mute still leaves the post
// deleted.
core::Error DeleteAndMuteHuman(core::Object& params) {
  auto picked = PickPost(params, kPickTitle);
  if (!picked.ok()) return picked.error();
  if (!*picked) return {};
  // Points into the optional held by `picked`, which lives until this function returns.
  const core::Object* row = &**picked;
  const std::string guild_id = core::GetStr(params, "guild_id");
  if (!ui::PromptConfirm("确认删除该帖子？（不可逆）")) {
    Note("已取消");
    return {};
  }
  core::HandlerResult deleted = CallStep("feed", DelFeed, DeleteRequest(guild_id, *row));
  if (deleted.err) return deleted.err;
  ShowResult(deleted);
  if (!ui::PromptConfirm(kMuteQuestion)) return {};
  // Values are seconds: 3600 = 60·60, 43200 = 12·3600, 86400 = 24·3600, 604800 = 7·86400, 2592000
  // = 30·86400; the empty third field leaves each row without a description.
  const std::vector<ui::SelectOption> durations = {{"1 小时", "3600", ""},
                                                   {"12 小时", "43200", ""},
                                                   {"1 天", "86400", ""},
                                                   {"7 天", "604800", ""},
                                                   {"30 天", "2592000", ""}};
  auto seconds = PickValue("禁言时长", durations, "已取消禁言");
  if (!seconds) return {};
  core::HandlerResult muted = Mute(guild_id, core::FormatV(Field(*row, "author_id")), *seconds);
  if (muted.err) return muted.err;
  ShowResult(muted);
  return {};
}

// Step 0: the chosen post is deleted, but only on a call that carries
// --yes; without it nothing happens and the session stays at step 0.
core::Error DeleteStep(Resumed& r, bool yes) {
  shortcut::Session& s = r.session;
  auto row = ReadPick(r, "feeds");
  if (!row.ok()) return core::WriteError(row.error());
  // Without --yes nothing is saved, so the session stays at step 0. The hint repeats the same
  // --pick with --yes added, so the caller can rerun it unchanged.
  if (!yes) {
    std::string again = core::CLICommand(
        {"feed", kUse, "--resume-id", s.id, "--pick", core::GetStr(r.params, "pick"), "--yes", "--json"});
    return core::WriteError(core::Validation("此操作为高风险写操作，需要 --yes 确认")
                                .WithHint(core::Format("请添加 --yes 参数确认执行: %s", {again})));
  }
  const core::Object chosen = **row;
  core::HandlerResult deleted =
      CallStep("feed", DelFeed, DeleteRequest(NumericString(Field(s.context, "guild_id")), chosen));
  // A failed delete ends the session, so a retry needs a new search.
  if (deleted.err) {
    s.Delete();
    return core::WriteError(deleted.err);
  }
  // The author is kept in the saved context because the mute runs in a later call. Step 1 is
  // reached only after a successful delete.
  s.context["author_id"] = Field(chosen, "author_id");
  s.step = 1;
  // The session must be stored before the waiting answer names its id in the resume command.
  if (auto err = s.Save()) return core::WriteError(err);
  shortcut::Pending p;
  p.type = "prompt";
  p.message = "帖子已删除。是否要禁言该成员？如需禁言请提供时长（秒）";
  p.need = {"time_stamp"};
  p.resume_command = core::CLICommand({"feed", kUse, "--resume-id", s.id, "--set", "time_stamp=<SECONDS>", "--json"});
  return WriteWaiting(s, kTotalSteps, std::move(p));
}

// Step 1: mute the author for the given seconds, or skip without them.
core::Error MuteStep(Resumed& r) {
  const shortcut::Session& s = r.session;
  // An empty or missing time_stamp means "no mute": the session ends with a done answer that only
  // reports the deletion.
  const std::string seconds = core::GetStr(r.params, "time_stamp");
  if (seconds.empty()) {
    s.Delete();
    return WriteDone(core::Object{{"message", "帖子已删除，跳过禁言"}});
  }
  core::HandlerResult muted =
      Mute(NumericString(Field(s.context, "guild_id")), NumericString(Field(s.context, "author_id")), seconds);
  // The session is deleted before the result is checked, so a failed mute cannot be retried under
  // this id.
  s.Delete();
  if (muted.err) return core::WriteError(muted.err);
  return WriteDone(std::move(muted.data));
}

core::Error DeleteAndMuteResume(core::cli::Command& cmd, core::Object& params, const std::string& id) {
  auto r = LoadResumed(id, params);
  if (!r.ok()) return core::WriteError(r.error());
  // Runs on the merged parameters before either step reads them.
  shortcut::ApplySet(r->params);
  switch (r->session.step) {
    case 0:
      // --yes is read from the command flags, not from the parameter map.
      return DeleteStep(*r, cmd.GetBool("yes"));
    case 1:
      return MuteStep(*r);
    default:
      return InvalidStep(r->session);
  }
}

core::Error DeleteAndMuteJSON(core::cli::Command& cmd, core::Object& params) {
  // With a resume id, no new search is made.
  if (std::string id = core::GetStr(params, "resume_id"); !id.empty()) return DeleteAndMuteResume(cmd, params, id);
  auto rows = SearchPosts(params);
  if (!rows.ok()) return core::WriteError(rows.error());
  // No posts means an error and no session.
  if (rows->empty()) return core::WriteError(core::Error::Plain(kNoPosts));
  shortcut::Session s = shortcut::New(kUse);
  // The guild id is stored here because DeleteStep takes it from the context, not from the resume
  // call.
  s.context["feeds"] = *rows;
  s.context["guild_id"] = core::GetStr(params, "guild_id");
  shortcut::SaveParams(s, params);
  // The pick command already carries --yes, so the first resume deletes directly.
  return SaveAndWait(s, kTotalSteps, *rows, kPickTitle, {"title", "author", "create_time"},
                     PickResumeCommand(kUse, s.id, "--yes"));
}

}  // namespace

core::Error DeleteAndMuteRunE(core::cli::Command& cmd, const std::vector<std::string>&) {
  return RunShortcut(cmd, DeleteAndMuteHuman, [&](core::Object& p) { return DeleteAndMuteJSON(cmd, p); });
}

}  // namespace commands::shortcuts
