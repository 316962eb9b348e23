// Joining a guild (with the verification its join setting asks for) and
// reading or changing a guild's join setting.
#include <map>
#include <string>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "commands/manage/tables.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

// Items of the first of `keys` that is a generic list; 0 when none is.
size_t ListLen(const core::Value* m, std::initializer_list<std::string_view> keys) {
  // FirstMember with kListMember takes the first of `keys` whose value is a list, and a null `m`
  // short-circuits to 0, so callers can pass a map that may be absent. For example,
  // {"items":[a,b,c]} with {"items"} gives 3.
  const core::Value* l = m ? core::FirstMember(*m, keys, core::kListMember) : nullptr;
  return l ? l->as_list().size() : 0;
}

// A "setting" map that holds any of the four join-type keys wins. The reply's top-level
// joinGuildType/join_guild_type is read only when there is no setting map or it has none of those
// keys. FormatV turns the value into text, so the set lookups in JoinGuild always compare strings.
// The result is "" when nothing is found.
std::string ExtractJoinType(const core::Value& reply) {
  if (const core::Value* setting = core::FirstMap(reply, {"setting"})) {
    if (const core::Value* v =
            core::FirstMember(*setting, {"joinType", "join_type", "joinGuildType", "join_guild_type"})) {
      return core::FormatV(*v);
    }
  }
  if (const core::Value* v = core::FirstMember(reply, {"joinGuildType", "join_guild_type"})) {
    return core::FormatV(*v);
  }
  return "";
}

// The setting object, or the reply itself.
const core::Value& Source(const core::Value& reply) {
  // ValidateAnswers and BuildVerificationHint both read through this, so replies that nest the
  // details under "setting" and flat replies are handled the same way.
  const core::Value* setting = core::FirstMap(reply, {"setting"});
  return setting ? *setting : reply;
}

// The answers to send: the object items of the list, else a non-empty list
// as given; an empty list when there are none.
core::List ResolveAnswers(const core::Params& params) {
  // Object items are preferred. Otherwise a non-empty list is passed through unchanged, so plain
  // strings such as ["A","B"] are sent as they are. An empty list in either form gives {}, which
  // JoinGuild treats as no answers given.
  if (auto maps = core::GetMapSlice(params, "join_guild_answers"); maps && !maps->empty()) {
    core::List out;
    for (auto& m : *maps) out.emplace_back(std::move(m));
    return out;
  }
  auto it = params.find("join_guild_answers");
  if (it != params.end() && it->second.is_list() && it->second.list_size() > 0) {
    return it->second.to_list();
  }
  return {};
}

// Only quiz and multi-question types are checked; any other join type returns no error. For quiz,
// the minimum starts at 1, the maximum is the quiz item count, and with no known item count there
// is no upper limit. Example: 5 items and minAnswerNum 3 means 2 answers fail "至少 3", 6 answers
// fail "最多 5", and 3 to 5 pass. Multi-question requires exactly as many answers as there are
// questions.
core::Error ValidateAnswers(const core::List& answers, const core::Value& reply, const std::string& join_type) {
  const auto n = static_cast<int64_t>(answers.size());
  const core::Value& source = Source(reply);
  if (QuizJoinTypes().count(join_type)) {
    int64_t min = 1;
    int64_t items = 0;
    if (const core::Value* quiz = core::FirstMap(source, {"quiz"})) {
      items = static_cast<int64_t>(ListLen(quiz, {"items"}));
      // ToInt gives 0 for a missing or non-numeric value, so the minimum of 1 stays unless the
      // service sends a positive number.
      if (int64_t v = ToInt(quiz->find("minAnswerNum")); v > 0) min = v;
    } else {
      // With no quiz map, the minimum comes from the reply itself rather than from `source`. The
      // first positive value of the two spellings is used.
      for (const char* key : {"minAnswerNum", "min_answer_num"}) {
        if (int64_t v = ToInt(reply.find(key)); v > 0) {
          min = v;
          break;
        }
      }
    }
    if (n < min) return core::Validation(core::Format("quiz 类型至少需要回答 %d 道题", {min}));
    // `items` is 0 when the quiz has no item list, and then any count at or above the minimum
    // passes.
    if (items > 0 && n > items) {
      return core::Validation(core::Format("quiz 类型最多回答 %d 道题", {items}));
    }
  } else if (MultiQuestionJoinTypes().count(join_type)) {
    size_t count = 0;
    if (const core::Value* q = core::FirstMap(source, {"question"})) {
      count = ListLen(q, {"items"});
    } else {
      count = ListLen(&reply, {"questions", "questionList"});
    }
    // Example: 3 questions and 2 answers fail, and the message names both numbers. When no
    // question list is found, `count` stays 0 and any number of answers passes.
    if (count > 0 && static_cast<size_t>(n) != count) {
      return core::Validation(
          core::Format("多问题类型需要回答 %d 道题，当前提供了 %d 个答案", {static_cast<int64_t>(count), n}));
    }
  }
  return {};
}

// The object items of obj["items"]; empty when there is no such list.
core::List ObjectItems(const core::Value* obj) {
  // Non-object items are dropped, so the FirstStr calls in BuildVerificationHint only ever see
  // objects.
  core::List out;
  if (!obj || !obj->is_object()) return out;
  const core::Value* items = core::FirstMember(*obj, {"items"}, core::kListMember);
  if (!items) return out;
  for (const auto& it : items->as_list()) {
    if (it.is_object()) out.push_back(it);
  }
  return out;
}

// The hint is returned as successful data with action "need_verification". Its message follows the
// join-type set: comment types ask for join_guild_comment, answer types ask for
// join_guild_answers, and their wording depends on whether questions or quiz items were found. Any
// other type gets a generic message that names join_type.
core::Object BuildVerificationHint(const core::Value& reply, const std::string& join_type) {
  core::Object out{{"action", "need_verification"}, {"join_type", join_type}};
  const core::Value& source = Source(reply);
  const core::Value* question = core::FirstMap(source, {"question"});
  // The "questions" fallback may be a list, not a map. The is_object check below then makes
  // has_questions false.
  if (!question) question = source.find("questions");
  const bool has_questions = question && question->is_object() && ListLen(question, {"items"}) > 0;
  if (has_questions) {
    core::ObjectList qs;
    for (const auto& item : ObjectItems(question)) qs.push_back({{"question", channel::FirstStr(item, {"question"})}});
    // ListLen counts every item but ObjectItems keeps only objects. If no item is an object, `qs`
    // is empty and the "questions" key is left out.
    if (!qs.empty()) out["questions"] = std::move(qs);
  }
  const core::Value* quiz = source.find("quiz");
  const bool has_quiz = quiz && quiz->is_object() && ListLen(quiz, {"items"}) > 0;
  if (has_quiz) {
    core::ObjectList qs;
    for (const auto& item : ObjectItems(quiz)) {
      core::Object q{{"question", channel::FirstStr(item, {"question"})}};
      if (const core::Value* a = core::FirstMember(item, {"answers"}, core::kListMember)) q["answers"] = *a;
      qs.push_back(std::move(q));
    }
    if (!qs.empty()) out["quiz"] = std::move(qs);
    // Both minimums are copied as the service sent them, with no conversion.
    if (const core::Value* v = quiz->find("minAnswerNum")) out["min_answer_num"] = *v;
    if (const core::Value* v = quiz->find("minCorrectAnswerNum")) out["min_correct_answer_num"] = *v;
  }
  std::string message;
  if (CommentJoinTypes().count(join_type)) {
    message =
        has_questions
            ? "该Brivant频道需要回答问题才能加入，请让用户查看以下问题并提供回答，填入 join_guild_comment 后重新调用。"
            : "该Brivant频道设置了管理员审核，请让用户提供一段加入附言，填入 join_guild_comment 后重新调用。";
  } else if (AnswerJoinTypes().count(join_type)) {
    message =
        has_quiz
            ? "该Brivant频道需要通过测试题才能加入，请让用户从选项中作答，将答案填入 join_guild_answers 后重新调用。"
            : "该Brivant频道需要回答问题才能加入，请让用户回答以下问题，将答案填入 join_guild_answers 后重新调用。";
  } else {
    message = core::Format(
        "该Brivant频道需要验证才能加入（join_type=%s），请根据返回的验证信息向用户收集答案后重新调用。", {join_type});
  }
  out["message"] = message;
  return out;
}

core::HandlerResult DoJoinGuildWithArgs(const std::string& guild_id, const std::string& comment,
                                        const core::List& answers) {
  // Comment and answers are added only when non-empty, so a direct join with neither sends just
  // the guild id.
  core::Object args{{"uint64_guild_id", guild_id}};
  if (!comment.empty()) args["join_guild_comment"] = comment;
  if (!answers.empty()) args["join_guild_answers"] = answers;
  // A failed join returns the service error unchanged. The join-guild row in ManageDomain maps
  // codes 22006, 22005 and 22001 to fixed messages.
  auto res = mcp::CallMCP("join_guild", args);
  if (!res.ok()) return Fail(res.error());
  core::Object data = channel::GetStructuredContent(*res);
  // The share link is looked up only after the join succeeds. FetchGuildShareURL returns "" on any
  // failure, so the join still reports success, just without share_url.
  if (std::string url = FetchGuildShareURL(guild_id); !url.empty()) data["share_url"] = url;
  return Done(std::move(data), core::Format("已成功加入Brivant频道 %s", {guild_id}));
}

std::string Comment(const core::Params& params) { return core::GetStr(params, "join_guild_comment"); }

// Verification is reported through Done in the "detail" layout, not through Fail. The caller
// receives the hint as data and is expected to repeat the call with a comment or answers.
core::HandlerResult NeedVerification(const core::Value& reply, const std::string& join_type, std::string summary) {
  return Done(BuildVerificationHint(reply, join_type), std::move(summary), "detail");
}

}  // namespace

// The join setting is read first. If that read fails, the join is attempted with whatever comment
// and answers were given, and the join call reports any problem. Disabled types fail before any
// join, and direct types pass both inputs through. Comment and answer types each reject the other
// kind of input and return a hint when their own input is missing.
core::HandlerResult JoinGuild(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto pre = mcp::CallMCP("get_join_guild_setting", core::Object{{"guild_id", *gid}});
  if (!pre.ok()) return DoJoinGuildWithArgs(*gid, Comment(params), ResolveAnswers(params));

  const core::Value reply(channel::GetStructuredContent(*pre));
  const std::string join_type = ExtractJoinType(reply);
  if (DisabledJoinTypes().count(join_type)) {
    return Fail(core::Validation("加入失败。该频道目前设置为'不允许任何人加入'的封闭状态。"));
  }
  const std::string comment = Comment(params);
  const core::List answers = ResolveAnswers(params);
  if (DirectJoinTypes().count(join_type)) return DoJoinGuildWithArgs(*gid, comment, answers);

  if (CommentJoinTypes().count(join_type)) {
    // With a comment present, any answers are dropped rather than rejected.
    if (!comment.empty()) return DoJoinGuildWithArgs(*gid, comment, {});
    if (!answers.empty()) {
      return Fail(core::Validation(
          core::Format("该Brivant频道的验证方式为「%s」，需要提供 join_guild_comment（附言），而非 join_guild_answers。"
                       "请移除 join_guild_answers 并改用 join_guild_comment",
                       {join_type})));
    }
    return NeedVerification(reply, join_type, "该Brivant频道需要验证才能加入，请根据提示提供验证信息后重新调用");
  }
  if (AnswerJoinTypes().count(join_type)) {
    // When both are given, answers take precedence and the comment is left out of the request
    // below.
    if (answers.empty() && !comment.empty()) {
      return Fail(core::Validation(core::Format(
          "该Brivant频道的验证方式为「%s」，需要提供 join_guild_answers（答案列表），而非 join_guild_comment。"
          "请移除 join_guild_comment 并改用 join_guild_answers",
          {join_type})));
    }
    if (!answers.empty()) {
      // Answers are checked against the setting read above before the join call, so a count
      // mismatch fails locally.
      if (core::Error e = ValidateAnswers(answers, reply, join_type)) return Fail(e);
      return DoJoinGuildWithArgs(*gid, "", answers);
    }
    return NeedVerification(reply, join_type, "该Brivant频道需要回答问题才能加入，请根据提示提供答案后重新调用");
  }
  // For a join type in none of the known sets, whatever the caller supplied is forwarded. A hint
  // is returned only when nothing was supplied.
  if (!comment.empty() || !answers.empty()) return DoJoinGuildWithArgs(*gid, comment, answers);
  return NeedVerification(reply, join_type, "该Brivant频道需要验证才能加入，请根据返回的验证信息提供答案后重新调用");
}

core::HandlerResult GetJoinGuildSetting(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto res = mcp::CallMCP("get_join_guild_setting", core::Object{{"guild_id", *gid}});
  if (!res.ok()) return Fail(res.error());
  // The setting is returned exactly as the service structured it.
  return Done(channel::GetStructuredContent(*res), core::Format("Brivant频道 %s 的加入设置", {*gid}), "detail");
}

core::HandlerResult UpdateJoinGuildSetting(const core::Params& params) {
  // These labels only shape the summary text. A join_type missing from the map is echoed raw.
  static const std::map<std::string, std::string> kLabels = {
      {"JOIN_GUILD_TYPE_DIRECT", "无需审核"},
      {"JOIN_GUILD_TYPE_ADMIN_AUDIT", "发送验证消息"},
      {"JOIN_GUILD_TYPE_DISABLE", "不允许任何人加入"},
      {"JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT", "回答问题并由管理员审核"},
      {"JOIN_GUILD_TYPE_MULTI_QUESTION", "正确回答问题"},
      {"JOIN_GUILD_TYPE_QUIZ", "答题"},
  };
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::string join_type = core::GetStr(params, "join_type");
  core::Value setting;
  // A setting object from the params is sent unchanged. The join_type param then only picks the
  // summary label, and it may be empty.
  if (auto it = params.find("setting"); it != params.end() && it->second.is_object()) {
    setting = it->second;
  } else {
    // These three types fail before any service call unless a full setting object was passed in.
    if (join_type == "JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT" || join_type == "JOIN_GUILD_TYPE_MULTI_QUESTION" ||
        join_type == "JOIN_GUILD_TYPE_QUIZ") {
      return Fail(core::Validation(core::Format(
          "%s 类型需要通过 stdin JSON 传入完整 setting 对象，请参考 --help 中的场景 5/6/7 示例", {join_type})));
    }
    // For the other types the setting carries only join_type.
    setting = core::Object{{"join_type", join_type}};
  }
  auto res =
      mcp::CallMCP("update_join_guild_setting", core::Object{{"guild_id", *gid}, {"setting", std::move(setting)}});
  if (!res.ok()) return Fail(res.error());
  auto label = kLabels.find(join_type);
  return Done(channel::GetStructuredContent(*res),
              core::Format("已将Brivant频道 %s 的加入方式修改为「%s」",
                           {*gid, label == kLabels.end() ? join_type : label->second}));
}

}  // namespace commands::manage
