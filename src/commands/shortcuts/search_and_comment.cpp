// search-and-comment: search a guild's posts, choose one, comment on it.
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/frame.h"
#include "core/envelope.h"
#include "core/params.h"

namespace commands::shortcuts {

// The feed handlers and readers the shortcuts chain.
using namespace commands::feed;

namespace {

// The total step count shown with the waiting answer. The resume path accepts only a session still
// at step 0.
constexpr int64_t kTotalSteps = 3;
constexpr const char* kPickTitle = "选择要评论的帖子";

// The comment parameters for the chosen post: its id and creation time,
// and comment type 1 (publish) unless the caller gave one.
void AimAtPost(core::Object& params, const core::Object& row) {
  params["feed_id"] = Field(row, "feed_id");
  // The comment call gets the post's raw creation time, passed through NumericString. The
  // displayed create_time column that the picker lists is not used.
  params["feed_create_time"] = NumericString(Field(row, "create_time_raw"));
  // A comment_type that is absent or explicitly null counts as not given. Only a non-null value
  // from the caller survives.
  if (const auto it = params.find("comment_type"); it == params.end() || it->second.is_null())
    params["comment_type"] = int64_t{1};
}

// Terminal path: pick a post from the search, aim the comment parameters at it, call the feed
// comment handler, then show its result.
core::Error SearchAndCommentHuman(core::Object& params) {
  auto row = PickPost(params, kPickTitle);
  if (!row.ok()) return row.error();
  // An empty pick means the person backed out: no comment is made and no error is returned.
  if (!*row) return {};
  AimAtPost(params, **row);
  core::HandlerResult done = CallStep("feed", DoComment, params);
  if (done.err) return done.err;
  ShowResult(done);
  return {};
}

// Second JSON step: reads the index picked from the "feeds" rows that the first step stored in the
// session, then comments on that post.
core::Error SearchAndCommentResume(core::Object& params, const std::string& id) {
  auto r = LoadResumed(id, params);
  if (!r.ok()) return core::WriteError(r.error());
  const shortcut::Session& s = r->session;
  if (s.step != 0) return InvalidStep(s);
  auto row = ReadPick(*r, "feeds");
  if (!row.ok()) return core::WriteError(row.error());
  AimAtPost(r->params, **row);
  core::HandlerResult done = CallStep("feed", DoComment, r->params);
  // The session is deleted once the comment call returns, whether it failed or not. A failed pick
  // read returns earlier and leaves the session in place.
  s.Delete();
  if (done.err) return core::WriteError(done.err);
  return WriteDone(std::move(done.data));
}

core::Error SearchAndCommentJSON(core::Object& params) {
  // A non-empty resume_id means this is the second call. Otherwise the search runs and the rows
  // are stored for it.
  if (std::string id = core::GetStr(params, "resume_id"); !id.empty()) return SearchAndCommentResume(params, id);
  auto rows = SearchPosts(params);
  if (!rows.ok()) return core::WriteError(rows.error());
  if (rows->empty()) return core::WriteError(core::Error::Plain(kNoPosts));
  shortcut::Session s = shortcut::New("search-and-comment");
  // Stored under "feeds", the key that ReadPick reads on resume.
  s.context["feeds"] = *rows;
  shortcut::SaveParams(s, params);
  return SaveAndWait(s, kTotalSteps, *rows, kPickTitle, {"title", "author", "create_time"},
                     PickResumeCommand("search-and-comment", s.id));
}

}  // namespace

core::Error SearchAndCommentRunE(core::cli::Command& cmd, const std::vector<std::string>&) {
  return RunShortcut(cmd, SearchAndCommentHuman, SearchAndCommentJSON);
}

}  // namespace commands::shortcuts
