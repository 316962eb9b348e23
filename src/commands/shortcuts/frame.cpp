/*
 * Implements the run frame and helpers shared by the feed shortcuts. RunShortcut reads the input
 * and parameters, then hands them to the terminal path or the JSON path. CallStep sends each
 * handler call to the feed or manage endpoint of the channel service. The terminal helpers build
 * picker rows from raw result lists and map the chosen value back to its row. On the JSON side, a
 * first call ends in SaveAndWait, and a resume starts with LoadResumed and ReadPick and ends in
 * WriteDone, WriteError or another wait.
 */
#include "commands/shortcuts/frame.h"

#include <ostream>
#include <utility>

#include "channel/register.h"
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "commands/manage/handlers.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/params.h"
#include "runtime/run.h"
#include "ui/render.h"

namespace commands::shortcuts {

// The feed handlers and readers the shortcuts chain.
using namespace commands::feed;

// The dry-run check comes after parameter resolution, so the dry-run answer carries the resolved
// parameters.
core::Error RunShortcut(core::cli::Command& cmd, const ShortcutPath& human, const ShortcutPath& json) {
  ui::RunContext ctx = shortcut::DetectMode(cmd);
  auto input = core::ReadInput();
  if (!input.ok()) return core::WriteError(input.error());
  core::Object params = core::ResolveParams(cmd, std::move(*input));
  // A dry run answers what would run, first call or resume alike: no tool
  // is called and no session file is written or changed.
  if (cmd.GetBool("dry-run")) return runtime::ReportDryRun(ctx, cmd.CommandPath(), std::move(params));
  return ctx.IsHuman() ? human(params) : json(params);
}

core::HandlerResult InDomain(const std::string& domain, const std::function<core::HandlerResult()>& step) {
  return shortcut::InDomain(channel::kServiceName, domain, step);
}

core::HandlerResult CallStep(const std::string& domain, const core::HandlerFunc& handler, const core::Params& params) {
  return InDomain(domain, [&] { return runtime::CallHandler(handler, params); });
}

void Note(std::string_view text) { core::Stderr() << ui::kDimStyle.Render(text) << "\n"; }

// Always renders in human mode, whatever mode DetectMode chose.
void ShowResult(const core::HandlerResult& r) {
  ui::RenderResult(ui::NewRunContext(ui::OutputMode::Human, ""), r.data, r.hint);
}

std::optional<std::string> PickValue(const std::string& title, const std::vector<ui::SelectOption>& options,
                                     std::string_view cancel_note) {
  // The picker answers navigation keys as text; these are treated as a cancel.
  std::string chosen = ui::PromptSelect(title, options, "");
  if (ui::IsPickerNavigation(chosen)) {
    Note(cancel_note);
    return std::nullopt;
  }
  return chosen;
}

// A missing key yields a reference to the shared null value, so lookups can chain without checks.
// A found value stays valid only while `o` does.
const core::Value& Field(const core::Object& o, std::string_view key) {
  auto it = o.find(std::string(key));
  return it == o.end() ? kNull : it->second;
}

core::List ToSlice(const core::Value* v) { return v ? ToSlice(*v) : core::List{}; }

core::List ToSlice(const core::Value& v) { return v.is_list() ? v.to_list() : core::List{}; }

// A row without "feed_id" still gets an entry, whose value is the "%v" text of the missing member.
std::vector<ui::SelectOption> BuildFeedSelectOptions(const core::List& rows) {
  std::vector<ui::SelectOption> out;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    std::string id = core::FormatV(Member(row, "feed_id"));
    out.push_back({core::Format("%v — %v", {Member(row, "title"), Member(row, "author")}), id, id});
  }
  return out;
}

// Compares the same "%v" text that BuildFeedSelectOptions used as the value, so a picked value
// maps back to its row. With duplicate ids, the first row wins.
const core::Object* FindFeedByID(const core::List& rows, const std::string& value) {
  for (const auto& row : rows) {
    if (row.is_object() && core::FormatV(Member(row, "feed_id")) == value) return &row.as_object();
  }
  return nullptr;
}

core::Result<core::List> SearchPosts(const core::Object& params) {
  core::HandlerResult found = CallStep("feed", SearchGuildFeeds, params);
  if (found.err) return found.err;
  // A result without "guild_feeds" gives an empty list, not an error.
  return ToSlice(found.data.find("guild_feeds"));
}

core::Result<std::optional<core::Object>> PickPost(const core::Object& params, const std::string& title) {
  auto rows = SearchPosts(params);
  if (!rows.ok()) return rows.error();
  // Returns ok with no row, so callers tell "nothing to do" apart from a failure.
  if (rows->empty()) {
    Note(kNoPosts);
    return std::optional<core::Object>();
  }
  auto chosen = PickValue(title, BuildFeedSelectOptions(*rows));
  if (!chosen) return std::optional<core::Object>();
  const core::Object* row = FindFeedByID(*rows, *chosen);
  // A picked value that matches no object row is an error.
  if (!row) return core::Error::Plain("未找到选中的帖子");
  return std::optional<core::Object>(*row);
}

core::Result<core::Object> FetchGuildList() {
  core::HandlerResult r = CallStep("manage", commands::manage::GetMyJoinGuildInfo, core::Params{});
  if (r.err) return r.err;
  if (!r.data.is_object()) return core::Error::Plain("频道列表数据格式异常");
  return r.data.as_object();
}

namespace {
// Fixed merge order. A guild listed under several keys appears once per key, and nothing removes
// duplicates.
constexpr const char* kGuildListKeys[] = {"created_guilds", "managed_guilds", "joined_guilds"};
}  // namespace

core::List MergeGuildLists(const core::Object& result) {
  core::List out;
  for (const char* key : kGuildListKeys) {
    auto it = result.find(key);
    if (it == result.end()) continue;
    // A key whose value is not a list contributes nothing.
    for (auto& g : ToSlice(it->second)) out.push_back(std::move(g));
  }
  return out;
}

std::vector<ui::SelectOption> BuildGuildSelectOptions(const core::Object& result) {
  std::vector<ui::SelectOption> out;
  for (const auto& g : MergeGuildLists(result)) {
    if (!g.is_object()) continue;
    std::string id = core::FormatV(Member(g, "guild_id"));
    out.push_back({core::Format("%v [%v]", {Member(g, "name"), Member(g, "role")}), id, id});
  }
  return out;
}

core::Result<Resumed> LoadResumed(const std::string& id, const core::Object& params) {
  auto s = shortcut::Load(id);
  if (!s.ok()) return s.error();
  Resumed r;
  r.params = shortcut::RestoreParams(*s, params);
  r.session = std::move(*s);
  return r;
}

// The pick text becomes an index into the context list under `key`. The returned pointer refers
// into r.session.context and lives as long as `r`.
core::Result<const core::Object*> ReadPick(const Resumed& r, std::string_view key) {
  auto index = shortcut::ReadPickIndex(core::GetStr(r.params, "pick"));
  if (!index.ok()) return index.error();
  return shortcut::SelectByIndex(r.session.context, key, *index);
}

core::Error InvalidStep(const shortcut::Session& s) {
  // The session is deleted first, and the error still reports the step it was at.
  s.Delete();
  return core::WriteError(core::Error::Plain(core::Format("无效的 session 步骤: %d", {s.step})));
}

core::Error SaveAndWait(shortcut::Session& s, int64_t total, const core::Value& list, std::string hint,
                        core::StringList show, std::string resume_command) {
  // A save failure is written as the error, and no waiting answer follows.
  if (auto err = s.Save()) return core::WriteError(err);
  shortcut::Pending p;
  p.type = "pick";
  p.hint = std::move(hint);
  p.options = shortcut::BuildPickOptions(list);
  p.show = std::move(show);
  p.resume_command = std::move(resume_command);
  return WriteWaiting(s, total, std::move(p));
}

core::Error WriteWaiting(const shortcut::Session& s, int64_t total, shortcut::Pending p) {
  return core::WriteOk(shortcut::Waiting(s, total, std::move(p)).ToValue());
}

core::Error WriteDone(core::Value result) { return core::WriteOk(shortcut::Done(std::move(result)).ToValue()); }

// For example, use "quick-publish" with extra "--yes" gives "... feed quick-publish --resume-id
// <id> --pick <INDEX> --yes --json".
std::string PickResumeCommand(std::string_view use, const std::string& id, std::string_view extra) {
  std::string cmd = core::CLICommand({"feed", use, "--resume-id", id, "--pick", "<INDEX>"});
  if (!extra.empty()) cmd += " " + std::string(extra);
  return cmd + " --json";
}

}  // namespace commands::shortcuts
