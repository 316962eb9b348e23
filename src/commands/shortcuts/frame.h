// What the feed shortcuts share: the run frame (mode, endpoint, input,
// parameters, then the terminal or the JSON path), the pickers of the
// terminal path, the resume steps of the JSON path and the list readers.
//
// A shortcut chains handlers of the feed and manage domains with a choice
// in between. At a terminal the choice is made in the list picker; a script
// gets a "waiting" answer with the resume command and continues with
// --resume-id and --pick (or --set).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cli.h"
#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"
#include "shortcut/shortcut.h"
#include "ui/prompt.h"

namespace commands::shortcuts {

using ShortcutPath = std::function<core::Error(core::Object& params)>;

// DetectMode; the input (a failure is written as an error envelope in every
// mode); the parameter map; then the runner's dry-run answer under
// --dry-run, else `human` at a terminal and `json` otherwise.
core::Error RunShortcut(core::cli::Command& cmd, const ShortcutPath& human, const ShortcutPath& json);

// Runs `step` with its tool calls aimed at the channel service's `domain`
// ("feed" or "manage"); the endpoint in force before is back when it
// returns (shortcut::InDomain).
core::HandlerResult InDomain(const std::string& domain, const std::function<core::HandlerResult()>& step);
// One step: `handler` on the channel service's `domain` (InDomain), in a
// handler call that never lets an exception escape.
core::HandlerResult CallStep(const std::string& domain, const core::HandlerFunc& handler, const core::Params& params);
// One dim line on standard error.
void Note(std::string_view text);
// The data and hint of a step shown to a person.
void ShowResult(const core::HandlerResult& r);
// The picker; the chosen value, or none after printing `cancel_note` when
// the picker was cancelled or answered with one of its navigation keys
// (the shortcuts have no other screen to go to).
std::optional<std::string> PickValue(const std::string& title, const std::vector<ui::SelectOption>& options,
                                     std::string_view cancel_note = "已取消");

// The member `key` of an object, or a null value.
const core::Value& Field(const core::Object& o, std::string_view key);

// The items of a list value (any list kind); empty for anything else.
core::List ToSlice(const core::Value* v);
core::List ToSlice(const core::Value& v);
// Post picker rows: "%v — %v" of title and author, value and description
// the "%v" text of "feed_id"; items that are not objects are skipped.
std::vector<ui::SelectOption> BuildFeedSelectOptions(const core::List& rows);
// The first object row whose "%v" feed id is `value`.
const core::Object* FindFeedByID(const core::List& rows, const std::string& value);

// The rows ("guild_feeds") of SearchGuildFeeds on the "feed" endpoint.
core::Result<core::List> SearchPosts(const core::Object& params);
// The terminal's first step of the post shortcuts: search, then the picker
// titled `title`. The chosen row; none after a note when nothing was found
// or the picker was cancelled.
core::Result<std::optional<core::Object>> PickPost(const core::Object& params, const std::string& title);
// "未搜索到帖子"
inline constexpr const char* kNoPosts = "未搜索到帖子";

// The guilds of the signed-in user (on the "manage" endpoint);
// "频道列表数据格式异常" when the result is not an object.
core::Result<core::Object> FetchGuildList();
// "created_guilds", "managed_guilds" and "joined_guilds" joined in order.
core::List MergeGuildLists(const core::Object& result);
// Guild picker rows: "%v [%v]" of name and role, value the "%v" guild id.
std::vector<ui::SelectOption> BuildGuildSelectOptions(const core::Object& result);

// A loaded session and the parameters of the resume call: the saved
// "_params" overlaid by this call's.
struct Resumed {
  shortcut::Session session;
  core::Object params;
};
core::Result<Resumed> LoadResumed(const std::string& id, const core::Object& params);
// The object chosen by "pick" from the context's list under `key`.
core::Result<const core::Object*> ReadPick(const Resumed& r, std::string_view key);
// Deletes the session and writes "无效的 session 步骤: %d".
core::Error InvalidStep(const shortcut::Session& s);
// Saves a new session and answers "waiting" for a pick from `list`, or
// writes the save failure.
core::Error SaveAndWait(shortcut::Session& s, int64_t total, const core::Value& list, std::string hint,
                        core::StringList show, std::string resume_command);
// Writes "waiting" (step, total) with the pending record.
core::Error WriteWaiting(const shortcut::Session& s, int64_t total, shortcut::Pending p);
// Writes "done" with the result.
core::Error WriteDone(core::Value result);
// The resume command of a pick: "<program> feed <use> --resume-id <id>
// --pick <INDEX>[ extra] --json".
std::string PickResumeCommand(std::string_view use, const std::string& id, std::string_view extra = "");

}  // namespace commands::shortcuts
