// search-and-join: searches guilds by keyword and joins the one picked. At
// a terminal a person picks in the list picker; a script or an agent gets a
// waiting answer and continues with --resume-id and --pick.
#include <ostream>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/params.h"
#include "core/registry.h"
#include "kiv/manage/handlers.h"
#include "kiv/manage/search_and_join.h"
#include "kiv/register.h"
#include "runtime/run.h"
#include "shortcut/shortcut.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace kiv::manage {

namespace {

// kCommand names the session that JSON mode saves, and kPickTitle serves both as the picker title
// and as the hint of the pending answer.
constexpr const char* kCommand = "search-and-join";
constexpr const char* kPickTitle = "选择要加入的频道";

// The "channels" rows of a guild search (scope channel).
core::Result<core::Value> SearchGuilds(const core::Object& params) {
  // Only the keyword of the caller's parameters is forwarded, and the scope is fixed to "channel";
  // a missing or non-list "channels" yields an empty list, so callers treat it as no hits rather
  // than as an error.
  core::HandlerResult r =
      SearchGuildContent(core::Object{{"keyword", core::GetStr(params, "keyword")}, {"scope", "channel"}});
  if (r.err) return r.err;
  const core::Value* channels = r.data.find("channels");
  if (!channels || !channels->is_list()) return core::Value(core::List{});
  return *channels;
}

// The status line goes to standard error, which keeps standard output free for results.
void DimLine(const std::string& text) { core::Stderr() << ui::DimStyle.Render(text) << "\n"; }

// Interactive path: search, let a person pick in the picker, join the chosen guild and render the
// join reply; an empty result and a cancel both end without an error.
core::Error Human(const core::Object& params) {
  shortcut::SetupMCPForDomain(kServiceName, "manage");
  auto guilds = SearchGuilds(params);
  if (!guilds.ok()) return guilds.error();
  const std::vector<ui::SelectOption> options = BuildSearchGuildOptions(*guilds);
  if (options.empty()) {
    DimLine("未搜索到频道");
    return {};
  }
  // The option values are guild ids (see BuildSearchGuildOptions), so the answer can be passed
  // straight to JoinGuild.
  const std::string chosen = ui::PromptSelect(kPickTitle, options, "");
  // Every navigation answer of the picker ("__home__" and the like) is a
  // way out, never a guild id.
  if (chosen.empty() || ui::IsPickerNavigation(chosen)) {
    DimLine("已取消");
    return {};
  }
  core::HandlerResult r = JoinGuild(core::Object{{"guild_id", chosen}});
  if (r.err) return r.err;
  ui::RenderResult(ui::NewRunContext(ui::OutputMode::Human, ""), r.data, r.hint.value_or(core::DisplayHint{}));
  return {};
}

// Second call of the JSON flow: the saved parameters are merged with the current ones, then --pick
// selects an entry of the stored "channels" list.
core::Error Resume(const core::Object& params, const std::string& resume_id) {
  auto s = shortcut::Load(resume_id);
  if (!s.ok()) return core::WriteError(s.error());
  const core::Object merged = shortcut::RestoreParams(*s, params);
  // Only step 0 exists; any other step deletes the session, so it cannot be resumed again.
  if (s->step != 0) {
    s->Delete();
    return core::WriteError(core::Error::Plain(core::Format("无效的 session 步骤: %d", {s->step})));
  }
  // A bad index or a failed selection returns without deleting the session, so the same resume id
  // can be retried with another --pick.
  auto index = shortcut::ReadPickIndex(core::GetStr(merged, "pick"));
  if (!index.ok()) return core::WriteError(index.error());
  auto item = shortcut::SelectByIndex(s->context, "channels", *index);
  if (!item.ok()) return core::WriteError(item.error());
  // A stored hit without an id cannot be joined; the session stays so that
  // another index can be picked.
  auto id = (*item)->find("guild_id");
  if (id == (*item)->end() || id->second.is_null() || core::FormatV(id->second).empty()) {
    return core::WriteError(core::Validation("选中的频道缺少 guild_id，请选择其他频道"));
  }
  const std::string guild_id = core::FormatV(id->second);
  shortcut::SetupMCPForDomain(kServiceName, "manage");
  core::HandlerResult r = JoinGuild(core::Object{{"guild_id", guild_id}});
  // The session is deleted once the join has been tried, whether it succeeded or failed.
  s->Delete();
  if (r.err) return core::WriteError(r.err);
  return core::WriteOk(shortcut::Done(std::move(r.data)).ToValue());
}

// Without a resume id this starts a new flow: search, save the hits and parameters in a session,
// and answer a waiting pick.
core::Error JSON(core::cli::Command& cmd, const core::Object& params) {
  if (std::string resume_id = core::GetStr(params, "resume_id"); !resume_id.empty()) {
    return Resume(params, resume_id);
  }
  auto guilds = SearchGuilds(params);
  if (!guilds.ok()) return core::WriteError(guilds.error());
  // Unlike Human, which prints a dim line and succeeds, an empty search is an error here.
  if (guilds->list_size() == 0) return core::WriteError(core::Error::Plain("未搜索到频道"));
  shortcut::Session s = shortcut::New(kCommand);
  s.context["channels"] = *guilds;
  shortcut::SaveParams(s, params);
  if (core::Error e = s.Save()) return core::WriteError(e);
  shortcut::Pending p;
  p.type = "pick";
  p.hint = kPickTitle;
  p.options = shortcut::BuildPickOptions(*guilds);
  // These are the fields of each option that are shown to the one who picks.
  p.show = {"name", "member_count", "profile"};
  // The answer spells out the exact follow-up call, with the root program name and the new session
  // id.
  p.resume_command = core::Format("%s manage search-and-join --resume-id %s --pick <INDEX> --json",
                                  {cmd.Root().Name(), s.id});
  return core::WriteOk(shortcut::Waiting(s, 3, std::move(p)).ToValue());
}

}  // namespace

// Non-list input gives no rows, and non-object entries are skipped. For example,
// {"name":"A","guild_id":5,"member_count":12} becomes label "A (12人)" with value and description
// "5".
std::vector<ui::SelectOption> BuildSearchGuildOptions(const core::Value& guilds) {
  std::vector<ui::SelectOption> out;
  if (!guilds.is_list()) return out;
  for (const auto& g : guilds.to_list()) {
    if (!g.is_object()) continue;
    const core::Value* name = g.find_non_null("name");
    std::string label = name ? core::FormatV(*name) : "";
    // A missing or null guild_id leaves the id empty; such a row is still added.
    const std::string id = g.find_non_null("guild_id") ? core::FormatV(*g.find("guild_id")) : "";
    if (label.empty()) label = id;  // large result pages carry ids only
    if (const core::Value* count = g.find("member_count")) {
      label += core::Format(" (%v人)", {*count});
    }
    out.push_back({label, id, id});
  }
  return out;
}

// Mode is detected before parameter resolution; a dry run reports the resolved parameters without
// searching or joining, and human mode goes to the picker, all others to the JSON flow.
core::Error SearchAndJoinRunE(core::cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  const ui::RunContext ctx = shortcut::DetectMode(cmd);
  shortcut::SetupMCPForDomain(kServiceName, "manage");
  auto params = runtime::ResolveRunParams(cmd);
  if (!params.ok()) return core::WriteError(params.error());
  if (cmd.GetBool("dry-run")) return runtime::ReportDryRun(ctx, cmd.CommandPath(), std::move(*params));
  if (ctx.IsHuman()) return Human(*params);
  return JSON(cmd, *params);
}

}  // namespace kiv::manage
