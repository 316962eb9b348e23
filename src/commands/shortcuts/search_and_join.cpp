// search-and-join: searches guilds by keyword and joins the one picked. At
// a terminal a person picks in the list picker; a script or an agent gets a
// waiting answer and continues with --resume-id and --pick.
#include <string>
#include <vector>

#include "commands/manage/handlers.h"
#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/frame.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/params.h"
#include "core/registry.h"
#include "runtime/run.h"
#include "shortcut/shortcut.h"
#include "ui/prompt.h"
#include "ui/render.h"

namespace commands::shortcuts {

namespace {

constexpr const char* kCommand = "search-and-join";
constexpr const char* kPickTitle = "选择要加入的频道";

// The "channels" rows of a guild search (scope channel).
core::Result<core::Value> SearchGuilds(const core::Object& params) {
  core::HandlerResult r = InDomain("manage", [&] {
    return commands::manage::SearchGuildContent(
        core::Object{{"keyword", core::GetStr(params, "keyword")}, {"scope", "channel"}});
  });
  if (r.err) return r.err;
  const core::Value* channels = r.data.find("channels");
  if (!channels || !channels->is_list()) return core::Value(core::List{});
  return *channels;
}

core::Error Human(const core::Object& params) {
  auto guilds = SearchGuilds(params);
  if (!guilds.ok()) return guilds.error();
  const std::vector<ui::SelectOption> options = BuildSearchGuildOptions(*guilds);
  if (options.empty()) {
    Note("未搜索到频道");
    return {};
  }
  // Every navigation answer of the picker ("__home__" and the like) is a
  // way out, never a guild id; so is an empty answer.
  const std::optional<std::string> chosen = PickValue(kPickTitle, options);
  if (!chosen) return {};
  if (chosen->empty()) {
    Note("已取消");
    return {};
  }
  core::HandlerResult r = InDomain("manage", [&] {
    return commands::manage::JoinGuild(core::Object{{"guild_id", *chosen}});
  });
  if (r.err) return r.err;
  ui::RenderResult(ui::NewRunContext(ui::OutputMode::Human, ""), r.data, r.hint.value_or(core::DisplayHint{}));
  return {};
}

core::Error Resume(const core::Object& params, const std::string& resume_id) {
  auto r = LoadResumed(resume_id, params);
  if (!r.ok()) return core::WriteError(r.error());
  if (r->session.step != 0) return InvalidStep(r->session);
  auto item = ReadPick(*r, "channels");
  if (!item.ok()) return core::WriteError(item.error());
  // A stored hit without an id cannot be joined; the session stays so that
  // another index can be picked.
  auto id = (*item)->find("guild_id");
  if (id == (*item)->end() || id->second.is_null() || core::FormatV(id->second).empty()) {
    return core::WriteError(core::Validation("选中的频道缺少 guild_id，请选择其他频道"));
  }
  const std::string guild_id = core::FormatV(id->second);
  core::HandlerResult joined = InDomain("manage", [&] {
    return commands::manage::JoinGuild(core::Object{{"guild_id", guild_id}});
  });
  r->session.Delete();
  if (joined.err) return core::WriteError(joined.err);
  return WriteDone(std::move(joined.data));
}

core::Error JSON(core::cli::Command& cmd, const core::Object& params) {
  if (std::string resume_id = core::GetStr(params, "resume_id"); !resume_id.empty()) {
    return Resume(params, resume_id);
  }
  auto guilds = SearchGuilds(params);
  if (!guilds.ok()) return core::WriteError(guilds.error());
  if (guilds->list_size() == 0) return core::WriteError(core::Error::Plain("未搜索到频道"));
  shortcut::Session s = shortcut::New(kCommand);
  s.context["channels"] = *guilds;
  shortcut::SaveParams(s, params);
  return SaveAndWait(
      s, 3, *guilds, kPickTitle, {"name", "member_count", "profile"},
      core::Format("%s manage search-and-join --resume-id %s --pick <INDEX> --json", {cmd.Root().Name(), s.id}));
}

}  // namespace

std::vector<ui::SelectOption> BuildSearchGuildOptions(const core::Value& guilds) {
  std::vector<ui::SelectOption> out;
  if (!guilds.is_list()) return out;
  for (const auto& g : guilds.to_list()) {
    if (!g.is_object()) continue;
    const core::Value* name = g.find_non_null("name");
    std::string label = name ? core::FormatV(*name) : "";
    const std::string id = g.find_non_null("guild_id") ? core::FormatV(*g.find("guild_id")) : "";
    if (label.empty()) label = id;  // large result pages carry ids only
    if (const core::Value* count = g.find("member_count")) {
      label += core::Format(" (%v人)", {*count});
    }
    out.push_back({label, id, id});
  }
  return out;
}

core::Error SearchAndJoinRunE(core::cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  const ui::RunContext ctx = shortcut::DetectMode(cmd);
  auto params = runtime::ResolveRunParams(cmd);
  if (!params.ok()) return core::WriteError(params.error());
  if (cmd.GetBool("dry-run")) return runtime::ReportDryRun(ctx, cmd.CommandPath(), std::move(*params));
  if (ctx.IsHuman()) return Human(*params);
  return JSON(cmd, *params);
}

}  // namespace commands::shortcuts
