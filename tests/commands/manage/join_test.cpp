/*
 * Runs JoinGuild and UpdateJoinGuildSetting against a scripted tool caller and checks both what
 * they send and what they return. For each JoinGuild case, replies are queued for
 * get_join_guild_setting, join_guild and get_share_url. The test then records the join_guild
 * arguments, if any were sent, and whether the result is an error, a verification object or a
 * joined message. The join type read from the setting decides several things: whether a comment or
 * an answer list is wanted, how many answers are allowed, and whether the handler stops to ask for
 * verification instead of joining. UpdateJoinGuildSetting accepts simple join types as a flag but
 * refuses quiz types unless a full setting object is given.
 */
#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;
using testsupport::J;

// Quiz setting with a minimum of two answers and four items, only the first of which has answer
// choices. The answer-count cases use it for their bounds of 2 and 4. VerificationObjects shows
// that correctAnswer is left out of what is echoed back.
const char* kQuiz =
    R"({"setting":{"joinType":"JOIN_GUILD_TYPE_QUIZ","quiz":{"minAnswerNum":2,"minCorrectAnswerNum":1,)"
    R"("items":[{"question":"q1","answers":["a","b"],"correctAnswer":"a"},{"question":"q2"},{"question":"q3"},{"question":"q4"}]}}})";

// The cases show how each join type is read. The key can be setting.joinType, setting.join_type or
// a top-level joinGuildType, and the type can be a number, a numeric string or a name. Number 2
// acts as admin audit, 3 as closed, and "6" as multi-question, whose answer count must equal the
// number of items. With no type, the comment is trimmed (" hi " becomes "hi") and is sent together
// with the answers.
TEST(JoinGuild, JoinTypes) {
  struct Case {
    const char* name;
    std::string setting;  // get_join_guild_setting structured content; "" = the call fails
    std::string input;    // extra parameters (JSON object)
    std::string join;     // join_guild arguments sent, "" = none
    std::string outcome;  // error text, or "detail"/"message" layout
  } cases[] = {
      {"no join type joins with what was given", "{}", R"({"join_guild_comment":" hi ","join_guild_answers":["x"]})",
       R"({"join_guild_answers":["x"],"join_guild_comment":"hi","uint64_guild_id":"9"})", "message"},
      {"failed pre-check joins directly", "", "{}", R"({"uint64_guild_id":"9"})", "message"},
      {"disabled", R"({"setting":{"join_type":3}})", "{}", "",
       "validation: 加入失败。该频道目前设置为'不允许任何人加入'的封闭状态。"},
      {"number 2 is admin audit; comment wins", R"({"setting":{"joinType":2}})",
       R"({"join_guild_comment":"c","join_guild_answers":[{"answer":"a"}]})",
       R"({"join_guild_comment":"c","uint64_guild_id":"9"})", "message"},
      {"answers for a comment type", R"({"joinGuildType":"JOIN_GUILD_TYPE_ADMIN_AUDIT"})",
       R"({"join_guild_answers":[{"answer":"a"}]})", "",
       "validation: 该Brivant频道的验证方式为「JOIN_GUILD_TYPE_ADMIN_AUDIT」，需要提供 join_guild_comment（附言），"
       "而非 join_guild_answers。请移除 join_guild_answers 并改用 join_guild_comment"},
      {"comment for an answer type", kQuiz, R"({"join_guild_comment":"c"})", "",
       "validation: 该Brivant频道的验证方式为「JOIN_GUILD_TYPE_QUIZ」，需要提供 join_guild_answers（答案列表），"
       "而非 join_guild_comment。请移除 join_guild_comment 并改用 join_guild_answers"},
      {"quiz too few", kQuiz, R"({"join_guild_answers":[{"answer":"a"}]})", "",
       "validation: quiz 类型至少需要回答 2 道题"},
      {"quiz too many", kQuiz, R"({"join_guild_answers":[1,2,3,4,5]})", "", "validation: quiz 类型最多回答 4 道题"},
      {"quiz answers only, mixed list sends objects", kQuiz,
       R"({"join_guild_comment":"c","join_guild_answers":[{"answer":"a"},"t",{"answer":"b"}]})",
       R"({"join_guild_answers":[{"answer":"a"},{"answer":"b"}],"uint64_guild_id":"9"})", "message"},
      {"multi question count", R"({"setting":{"joinType":"6","question":{"items":[{},{},{}]}}})",
       R"({"join_guild_answers":["a","b"]})", "", "validation: 多问题类型需要回答 3 道题，当前提供了 2 个答案"},
      {"multi question without items lets any count through", R"({"setting":{"joinType":"6","question":{}}})",
       R"({"join_guild_answers":["a"]})", R"({"join_guild_answers":["a"],"uint64_guild_id":"9"})", "message"},
      {"single text is no answer", R"({"setting":{"joinType":"7"}})", R"({"join_guild_answers":"a"})", "", "detail"},
      {"unknown type with a comment joins", R"({"setting":{"joinType":9}})", R"({"join_guild_comment":"c"})",
       R"({"join_guild_comment":"c","uint64_guild_id":"9"})", "message"},
  };
  // A fresh scope per case, so the scripted replies and recorded calls of one case cannot leak
  // into the next.
  for (const auto& c : cases) {
    CallerScope mcp;
    // An empty setting makes the setting lookup fail. The "failed pre-check" case shows that the
    // handler then joins with only the guild id instead of returning the error.
    if (c.setting.empty()) {
      mcp->OnError("get_join_guild_setting", core::APIError("down"));
    } else {
      mcp->OnStructured("get_join_guild_setting", c.setting);
    }
    // join_guild and get_share_url are scripted for every case, so a missing join call in the
    // validation cases comes from the handler stopping, not from a missing reply.
    mcp->OnStructured("join_guild", R"({"ok":1})");
    mcp->OnStructured("get_share_url", R"({"url":"https://s/9"})");
    core::Params p = J(c.input).as_object();
    // The guild id is given as a string and reappears as uint64_guild_id in the join_guild
    // arguments.
    p["guild_id"] = "9";
    auto r = JoinGuild(p);
    std::string join_args;
    // join_args stays "" when join_guild was never called, which is what the cases with no join
    // expect.
    for (const auto& call : mcp->calls) {
      if (call.tool == "join_guild") join_args = Dump(call.args);
    }
    EXPECT_EQ(join_args, c.join) << c.name;
    // A non-error result is judged by its layout. "message" means the handler joined, and "detail"
    // means it returned a verification object without joining.
    EXPECT_EQ(r.err ? ErrText(r) : r.hint->layout, c.outcome) << c.name;
    if (c.outcome == "message") {
      // On a join, the join_guild reply is returned with the share URL added under share_url.
      EXPECT_EQ(Dump(r.data), R"({"ok":1,"share_url":"https://s/9"})") << c.name;
      EXPECT_EQ(r.hint->summary, "已成功加入Brivant频道 9");
    }
  }
}

// With no comment or answers given, verification-requiring types produce a need_verification
// object rather than an error. join_type is always returned as text, so 9 becomes "9". Quiz items
// keep their question and answers and min counts are given in snake case. The question type lists
// only the question text, dropping "answer". Admin audit and unknown types get a message only.
TEST(JoinGuild, VerificationObjects) {
  struct Case {
    std::string setting;
    std::string want;
  } cases[] = {
      {kQuiz,
       R"({"action":"need_verification","join_type":"JOIN_GUILD_TYPE_QUIZ","message":"该Brivant频道需要通过测试题才能加入，)"
       R"(请让用户从选项中作答，将答案填入 join_guild_answers 后重新调用。","min_answer_num":2,"min_correct_answer_num":1,)"
       R"("quiz":[{"answers":["a","b"],"question":"q1"},{"question":"q2"},{"question":"q3"},{"question":"q4"}]})"},
      {R"({"setting":{"joinType":"JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT","question":{"items":[{"question":"why","answer":"x"}]}}})",
       R"({"action":"need_verification","join_type":"JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT","message":"该Brivant频道需要回答问题才能加入，)"
       R"(请让用户查看以下问题并提供回答，填入 join_guild_comment 后重新调用。","questions":[{"question":"why"}]})"},
      {R"({"setting":{"joinType":"JOIN_GUILD_TYPE_ADMIN_AUDIT"}})",
       R"({"action":"need_verification","join_type":"JOIN_GUILD_TYPE_ADMIN_AUDIT","message":"该Brivant频道设置了管理员审核，)"
       R"(请让用户提供一段加入附言，填入 join_guild_comment 后重新调用。"})"},
      {R"({"setting":{"joinType":9}})",
       R"({"action":"need_verification","join_type":"9","message":"该Brivant频道需要验证才能加入（join_type=9），)"
       R"(请根据返回的验证信息向用户收集答案后重新调用。"})"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_join_guild_setting", c.setting);
    auto r = JoinGuild({{"guild_id", "9"}});
    ASSERT_FALSE(r.err);
    EXPECT_EQ(Dump(r.data), c.want);
    EXPECT_EQ(r.hint->layout, "detail");
    // The single call is the setting lookup, so neither join_guild nor get_share_url ran.
    EXPECT_EQ(mcp->calls.size(), 1u);  // nothing joined
  }
}

// A plain join_type is wrapped as setting.join_type. A quiz type without a setting object is
// refused. A given setting object is sent as it came, without join_type merged in.
TEST(UpdateJoinGuildSetting, SettingObjectOrSimpleType) {
  CallerScope mcp;
  mcp->OnStructured("update_join_guild_setting", R"({"ok":true})");
  auto r = UpdateJoinGuildSetting({{"guild_id", "9"}, {"join_type", "JOIN_GUILD_TYPE_DIRECT"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"guild_id":"9","setting":{"join_type":"JOIN_GUILD_TYPE_DIRECT"}})");
  // The summary shows a readable label for the type, not its name.
  EXPECT_EQ(r.hint->summary, "已将Brivant频道 9 的加入方式修改为「无需审核」");

  r = UpdateJoinGuildSetting({{"guild_id", "9"}, {"join_type", "JOIN_GUILD_TYPE_QUIZ"}});
  EXPECT_EQ(ErrText(r),
            "validation: JOIN_GUILD_TYPE_QUIZ 类型需要通过 stdin JSON 传入完整 setting 对象，请参考 --help 中的场景 "
            "5/6/7 示例");
  // The refused quiz call stops before the tool, so only the first update is recorded.
  EXPECT_EQ(mcp->calls.size(), 1u);

  r = UpdateJoinGuildSetting(
      {{"guild_id", "9"}, {"join_type", "JOIN_GUILD_TYPE_QUIZ"}, {"setting", J(R"({"quiz":{"items":[]}})")}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[1].args["setting"]), R"({"quiz":{"items":[]}})");
}

}  // namespace
}  // namespace commands::manage
