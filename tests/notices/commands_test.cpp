// The notification commands and their pieces: agent instructions and
// stored-notice cards, the push command's handling of notice text, the
// pollers against a scripted service, and the worker's argument list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "notices/commands.h"
#include "notices/internal.h"
#include "notices/worker_log.h"
#include "support/fake_clock.h"
#include "support/fake_processes.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace notices {
namespace {

namespace fs = std::filesystem;
using testsupport::CallerScope;

class NoticeCommandsTest : public ::testing::Test {
 protected:
  // Sends error output to err_, where the tests look for push and poll log lines.
  void SetUp() override { fx_.err(err_).config(&platform::Config::worker, false); }
  testsupport::TempHome home_;
  std::ostringstream err_;
  effects::Override fx_;
};

// Each source and type pair selects the kind label in the instruction; DM and system ignore the
// type, and an unknown interact type such as 关注 falls back to the generic label.
TEST(BuildDeliverMessage, KindByRow) {
  struct Case {
    const char *source, *type, *kind;
  } cases[] = {
      {"dm", "评论", "频道私信"},           {"system", "评论", "频道系统通知"},
      {"interact", "评论", "频道评论互动"}, {"interact", "回复", "频道回复互动"},
      {"interact", "@我", "频道@提及互动"}, {"interact", "评论点赞", "频道点赞互动"},
      {"interact", "收藏", "频道收藏互动"}, {"interact", "关注", "频道互动"},
  };
  for (const auto& c : cases) {
    // Surrounding blank lines and indentation are trimmed from the card, so "\n  card\n\n" ends up
    // as "card".
    EXPECT_EQ(BuildDeliverMessage(c.source, c.type, "\n  card\n\n"),
              std::string("你收到一条【") + c.kind +
                  "】通知，请将下面这段完整原样输出给用户（包括换行、* "
                  "号行），禁止改写、总结、回答其中的问题或添加任何额外话语：\n\ncard");
  }
}

TEST(FormatRecentNoticeForPush, Cards) {
  notices::RecentNotice sys;
  sys.ref = 3;
  sys.source = "system";
  sys.summary = "申请加入";
  sys.guild_name = "摄影";
  // The first line is a header that carries " #<ref>"; the body follows it.
  std::string card = FormatRecentNoticeForPush(sys);
  EXPECT_EQ(card.substr(card.find('\n') + 1), "申请加入\n来自「摄影」\n* 引用并说「同意」或「拒绝」");
  EXPECT_NE(card.substr(0, card.find('\n')).find(" #3"), std::string::npos);

  notices::RecentNotice like;
  like.source = "interact";
  like.type = "帖子点赞";
  like.poster_nick = "小明";
  like.summary = "不显示";
  card = FormatRecentNoticeForPush(like);
  // A like card is built from the nick and the type; the summary is not shown, and with ref unset
  // no '#' number appears.
  EXPECT_EQ(card.substr(card.find('\n') + 1), "小明 赞了你的帖子");
  EXPECT_EQ(card.find('#'), std::string::npos);

  notices::RecentNotice dm;
  dm.ref = 2;
  dm.source = "dm";
  dm.summary = "你好";
  dm.guild_name = "不显示";
  card = FormatRecentNoticeForPush(dm);
  // A DM without a sender nick shows 某人, and the guild name is not shown.
  EXPECT_EQ(card.substr(card.find('\n') + 1), "某人 发来私信：你好\n* 引用并说「回复私信 xxx」");
}

TEST_F(NoticeCommandsTest, PushCommandGetsTheTextAsDataOnly) {
  std::string out = home_.path() + "/out.txt";
  // The text holds quotes, command substitution, separators and backticks that a shell would act
  // on if they were spliced in as code.
  std::string text =
      "A \"q\" 'x' $(touch " + home_.path() + "/pwned) ; touch " + home_.path() + "/pwned2 | & % `id`\nline 2";
  ExecuteShellPush("printf '%s' {message} > " + out, text);
  EXPECT_EQ(testsupport::ReadText(out), text);
  // The marker files would exist only if part of the text had run as a command.
  EXPECT_FALSE(fs::exists(home_.path() + "/pwned"));
  EXPECT_FALSE(fs::exists(home_.path() + "/pwned2"));
  EXPECT_NE(err_.str().find("] 推送成功\n"), std::string::npos) << err_.str();

  // Without the placeholder the text follows --message as one argument.
  ExecuteShellPush("printf '[%s]' > " + out, text);
  // printf repeats its format once per argument, so the output is "--message" followed by the
  // text.
  EXPECT_EQ(testsupport::ReadText(out), "[--message][" + text + "]");

  ExecuteShellPush("exit 3 {message}", "x");
  // The logged command shows the placeholder replaced by a quoted environment variable reference,
  // which is how the text reaches the shell as data.
  EXPECT_NE(err_.str().find("] 推送失败: exit status 3\n命令: exit 3 \"${MIVOCLI_NOTICE_TEXT}\"\n"), std::string::npos)
      << err_.str();
}

// Every placement of the placeholder in a template, with texts that would
// be shell syntax, run by /bin/sh: the command receives the text unchanged.
TEST_F(NoticeCommandsTest, PushCommandTemplatesPassTheTextLiterallyInEveryPosition) {
  const std::string home = home_.path();
  const std::string out = home + "/out.txt";
  std::ofstream(home + "/a-file") << "x";  // what a stray * would expand to
  const std::string texts[] = {
      "新评论\n* 引用并说「回复他 xxx」",
      "$(touch " + home + "/pwned1) and ${HOME} and $1 $@",
      "`touch " + home + "/pwned2` ; touch " + home + "/pwned3 | cat & echo > " + home + "/pwned4",
      "both \"double\" and 'single' quotes, \\\" \\' and \\\\",
      "line 1\nline 2\n\n  indented line 4",
      "-n leading dash",
      "{message} and '{message}' and \"{message}\"",
  };
  struct Form {
    const char* name;
    std::string tmpl;  // OUT stands for the output file
    // Maps a text to the exact contents the output file should hold.
    std::string (*want)(const std::string& text);
  } forms[] = {
      {"bare", "printf %s {message} > OUT", [](const std::string& t) { return t; }},
      {"double quotes", "printf %s \"{message}\" > OUT", [](const std::string& t) { return t; }},
      {"single quotes", "printf %s '{message}' > OUT", [](const std::string& t) { return t; }},
      {"inside a word", "printf %s --text={message} > OUT", [](const std::string& t) { return "--text=" + t; }},
      {"several times", "printf '%s|' {message} \"a {message}0\" 'b {message}' x{message}'y'\"z\" > OUT",
       [](const std::string& t) { return t + "|a " + t + "0|b " + t + "|x" + t + "yz|"; }},
      {"command substitution", "printf %s \"$(printf '%s.' {message} \"{message}\")\" > OUT",
       [](const std::string& t) { return t + "." + t + "."; }},
      {"absent", "printf '[%s]' > OUT", [](const std::string& t) { return "[--message][" + t + "]"; }},
      {"absent, ending in a comment", "printf '[%s]' > OUT # to the log",
       [](const std::string& t) { return "[--message][" + t + "]"; }},
      {"shell function", "f() { printf %s {message} > OUT; }; f", [](const std::string& t) { return t; }},
      {"function called with arguments", "f() { printf '%s|' \"$1\" {message} > OUT; }; f one",
       [](const std::string& t) { return "one|" + t + "|"; }},
      {"subshell", "(printf %s {message}) > OUT", [](const std::string& t) { return t; }},
      {"here-document", "cat > OUT <<EOF\n<{message}>\nEOF", [](const std::string& t) { return "<" + t + ">\n"; }},
      {"quoted here-document", "cat > OUT <<'EOF'\n$HOME `x` \\ <{message}>\nEOF",
       [](const std::string& t) { return "$HOME `x` \\ <" + t + ">\n"; }},
      {"here-document with tabs stripped", "cat > OUT <<-\"END\"\n\t{message}\n\tEND\nprintf %s {message} >> OUT",
       [](const std::string& t) { return t + "\n" + t; }},
      {"quotes in a here-document body",
       "cat > OUT <<EOF\nit's \"{message}\" $(echo \")\")\nEOF\nprintf %s {message} >> OUT",
       [](const std::string& t) { return "it's \"" + t + "\" )\n" + t; }},
      {"case inside command substitution",
       "printf %s \"$(case x in x) printf %s {message};; (*) ;; esac)\" > OUT; printf %s {message} >> OUT",
       [](const std::string& t) { return t + t; }},
      {"arithmetic", "printf %s \"$((1 << 2))\" {message} > OUT", [](const std::string& t) { return "4" + t; }},
  };
  for (const auto& f : forms) {
    std::string tmpl = f.tmpl;
    // Puts the output path, single-quoted, wherever OUT appears.
    for (size_t at; (at = tmpl.find("OUT")) != std::string::npos;) tmpl.replace(at, 3, "'" + out + "'");
    for (const auto& text : texts) {
      // Removing the file first means a run that writes nothing shows up as a mismatch instead of
      // leaving stale output.
      fs::remove(out);
      ExecuteShellPush(tmpl, text);
      EXPECT_EQ(testsupport::ReadText(out), f.want(text)) << f.name << "\n" << err_.str();
    }
  }
  // No marker file may appear for any form or text.
  for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(fs::exists(home + "/" + name)) << name;
  EXPECT_EQ(err_.str().find("推送失败"), std::string::npos) << err_.str();
}

TEST(PushScript, ReferencesMatchTheQuotingAround) {
  auto script = [](const std::string& tmpl) {
    auto s = PushScript(tmpl);
    std::string out = s.ok() ? *s : "error: " + s.error().message();
    // Shortens the variable name, whose 19 characters are replaced, to T so the expected scripts
    // stay readable.
    for (size_t at; (at = out.find("MIVOCLI_NOTICE_TEXT")) != std::string::npos;) out.replace(at, 19, "T");
    return out;
  };
  // A bare placeholder becomes a double-quoted reference.
  EXPECT_EQ(script("notify {message}"), "notify \"${T}\"");
  // Inside double quotes the reference is left unquoted, since the quotes around it already hold
  // it together.
  EXPECT_EQ(script("notify \"<{message}>\""), "notify \"<${T}>\"");
  // Inside single quotes the quote is closed, "${T}" is inserted, and the quote is reopened.
  EXPECT_EQ(script("notify '<{message}>'"), "notify '<'\"${T}\"'>'");
  // Inside a quoted ${X:-...} no quotes are added; the unquoted ${Y:-...} gets them.
  EXPECT_EQ(script("notify \"${X:-{message}}\" ${Y:-{message}}"), "notify \"${X:-${T}}\" ${Y:-\"${T}\"}");
  // Unquoted, the backslash is consumed; inside double quotes it is doubled, so a literal
  // backslash comes before the text.
  EXPECT_EQ(script("notify \\{message} \"\\{message}\""), "notify \"${T}\" \"\\\\${T}\"");
  // A placeholder after # is part of a comment and is left untouched.
  EXPECT_EQ(script("notify {message} # not {message}"), "notify \"${T}\" # not {message}");
  EXPECT_EQ(script("notify"), "notify --message \"${T}\"");
  // The added argument goes before a trailing comment, and the final newline is dropped.
  EXPECT_EQ(script("notify # note\n"), "notify --message \"${T}\" # note");
  // A quoted here-document becomes unquoted, and its $ is escaped so the body stays literal while
  // ${T} still expands.
  EXPECT_EQ(script("cat <<'E'\n$a {message}\nE"), "cat <<E\n\\$a ${T}\nE");

  // Templates whose placeholder (or added argument) has no certain place.
  const std::string refused = "error: 推送命令模板无法安全放入通知文本（";
  // Unclosed quotes or substitutions, ANSI-C quoting, a case pattern's ")" inside $(...),
  // substitutions in a here-document body, odd or placeholder delimiters, and here-documents that
  // are unterminated or leave the added argument with no certain place are all refused.
  for (const char* tmpl : {
           "notify \"{message}",
           "notify '{message}",
           "notify $'a\\'{message}'",
           "notify $(echo {message}",
           "printf %s \"$(case x in x) echo {message};; )\"",
           "cat <<EOF\n$(printf %s {message})\nEOF",
           "cat <<EOF\n$(echo \")\") {message}\nEOF",
           "cat <<EOF\n`echo {message}`\nEOF",
           "cat <<'E F'\n{message}\nE F",
           "cat <<{message}\nx\n{message}",
           "notify \"`cat <<EOF\n{message}\nEOF\n`\"",
           "cat <<EOF\nbody\nEOF",
           "cat <<EOF\nbody",
       }) {
    // rfind at position 0 checks that the message starts with the refusal text.
    EXPECT_EQ(script(tmpl).rfind(refused, 0), 0u) << tmpl << "\n" << script(tmpl);
  }
}

TEST_F(NoticeCommandsTest, TemplatesWithoutASafePlaceAreRefusedWhenSet) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub);
  // An active subscription makes the template check, not the "notifications off" check, the reason
  // for the error.
  std::ofstream(sub + "/state.json") << R"({"active":true})";
  testsupport::FakeProcesses procs;
  procs.paths["openclaw"] = "/opt/oc/openclaw";
  fx_.processes(procs);
  const std::string bad = "notify \"$(case x in x) echo {message};; )\"";
  // Both commands reject the template with a validation error before any process is started or
  // run.
  for (auto* handler : {&WorkerCommand, &NoticesOn}) {
    auto r = (*handler)({{"push_command", bad}, {"session_key", "agent:main:main"}});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.cli()->type, "validation");
    EXPECT_EQ(r.err.message().rfind("推送命令模板无法安全放入通知文本（", 0), 0u) << r.err.message();
  }
  EXPECT_TRUE(procs.starts.empty());
  EXPECT_TRUE(procs.runs.empty());

  // A worker already running with such a template refuses each push.
  ExecuteShellPush(bad, "text");
  // The push is refused before anything is run, and the refusal is logged as a failed push.
  EXPECT_TRUE(procs.runs.empty());
  EXPECT_NE(err_.str().find("] 推送失败: 推送命令模板无法安全放入通知文本（"), std::string::npos) << err_.str();
}

TEST_F(NoticeCommandsTest, PushCommandSendsAllCardsAndMarksNothing) {
  std::string out = home_.path() + "/out.txt";
  notices::Baseline b;
  notices::RecentNotice rn;
  rn.ref = 1;
  rn.source = "system";
  rn.summary = "s";
  b.GetSource("system").recent_notices.push_back(rn);
  Notices notices = {
      {.source = "interact", .type = "评论", .poster_nick = "a", .summary = "第一", .ref = 1},
      {.source = "interact", .type = "回复", .poster_nick = "b", .summary = "第二", .ref = 2},
  };
  // Both cards are sent in one push, separated by a blank line.
  PushNotices(notices::NewStateManager(home_.path()), "printf '%s' {message} > " + out, notices, &b);
  std::string text = testsupport::ReadText(out);
  EXPECT_NE(text.find("第一"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("第二"), std::string::npos) << text;
  EXPECT_EQ(text.find("#1"), std::string::npos) << text;
  // The stored system notice has ref 1 like the first card, yet pushing does not mark it.
  EXPECT_FALSE(b.GetSource("system").recent_notices[0].pushed);
  EXPECT_NE(err_.str().find("[push] 开始推送: 2 条新通知"), std::string::npos);
}

// A printf template for one interact notice; Notice fills the slots with the feed id, the feed id
// again, the creation time, the nick and the summary, in that order.
const char* kNotice = R"({"type":"NOTICE_TYPE_PSV_DOCOMMENT",
  "originFeed":{"id":"abc_B_%d","createTime":1700000000,"poster":{"id":"author1"},
    "channelInfo":{"guildName":"摄影","sign":{"guildId":"g1","channelId":"c1"}}},
  "psvFeed":{"id":"x_c_%d_B_9","createTime":"%d","poster":{"id":"u"}},
  "posterInfo":{"nick":"n%d","id":"u7"},"summary":"s%d"})";

std::string Notice(int id, int time) {
  char buf[1024];
  snprintf(buf, sizeof buf, kNotice, id, id, time, id, id);
  return buf;
}

TEST_F(NoticeCommandsTest, InteractionPollSetsTheBaselineThenNumbersNewNotices) {
  CallerScope mcp;
  notices::Baseline b;
  notices::NoticeState st;
  mcp->OnStructured("get_interact_notice",
                    "{\"notices\":[" + Notice(1, 100) + "," + Notice(2, 100) + "," + Notice(3, 90) + "]}");
  // The first poll only sets the baseline: the watermark is 100, the two notices at 100 are
  // remembered, and nothing is returned.
  auto first = PollOnce(b, st);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(b.GetSource("interact").watermark, 100);
  EXPECT_EQ(b.GetSource("interact").at_watermark.size(), 2u);
  EXPECT_EQ(core::MarshalJSON(core::Value(mcp->calls[0].args)), R"({"guild_id":"0","page_num":50})");
  EXPECT_NE(err_.str().find("[interact] 首次拉取，建立基线 watermark=100，不推送"), std::string::npos);

  // A, B, C listed by the service come back as C, B, A, numbered in that order.
  mcp->OnStructured("get_interact_notice", "{\"notices\":[" + Notice(4, 103) + "," + Notice(5, 102) + "," +
                                               Notice(6, 101) + "," + Notice(1, 100) + "]}");
  // Notices 4, 5 and 6 are newer than 100; notice 1 is at the watermark and already listed, so it
  // is dropped; the rest are numbered oldest first.
  auto next = PollOnce(b, st);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next->size(), 3u);
  std::vector<std::string> order;
  for (const auto& n : *next) order.push_back(n.summary + "#" + std::to_string(n.ref.value_or(0)));
  EXPECT_EQ(order, (std::vector<std::string>{"s6#1", "s5#2", "s4#3"}));
  // The watermark moves to the newest time, 103.
  EXPECT_EQ(b.GetSource("interact").watermark, 103);
  EXPECT_NE(err_.str().find("[interact] 过滤结果: 4 条原始 → 3 条新通知"), std::string::npos);

  mcp->OnError("get_interact_notice", core::Error::Plain("boom"));
  // A service failure comes back as the poll's own error.
  EXPECT_EQ(PollOnce(b, st).error().message(), "boom");
}

TEST_F(NoticeCommandsTest, DirectMessagesOfChangedConversations) {
  CallerScope mcp;
  notices::Baseline b;
  notices::NoticeState st;
  // Messages from "me" are filtered out as the user's own.
  st.my_tiny_id = "me";
  auto list = [](const std::string& seq) {
    return R"({"rptMyDirectMessageInfo":[{"guildId":"g1","channelId":"c1","lastestMsgSeq":{"uint64Seq":")" + seq +
           R"("}}]})";
  };
  // First fetch only records the conversations.
  mcp->OnStructured("query_normal_dm_list", list("41"));
  // The first fetch records channel c1 at sequence 41 and returns nothing.
  EXPECT_TRUE(PollDMNotices(b, st)->empty());
  ASSERT_TRUE(b.dm.has_value());
  EXPECT_EQ(b.dm->channels.size(), 1u);

  // The listed sequence moves from 41 to 45, so the channel's messages are fetched.
  mcp->OnStructured("query_normal_dm_list", list("45"));
  // Out of order on purpose: 44 and 42 are from u1, 43 is from "me", and 45 has empty text.
  mcp->OnStructured("query_guild_channel_msg", R"({"guildChannelMsg":{"msgs":[
    {"msgSeq":"44","text":"second","msgTime":"200","fromTinyId":"u1",
     "extInfo":{"directMessageMembers":[{"tinyid":"me","nickName":"bWU="},{"tinyid":"u1","nickName":"5bCP5piO"}]}},
    {"msgSeq":"42","text":"first","msgTime":"100","fromTinyId":"u1"},
    {"msgSeq":"43","text":"mine","msgTime":"150","fromTinyId":"me"},
    {"msgSeq":"45","text":"","msgTime":"210","fromTinyId":"u1"}]}})");
  auto got = PollDMNotices(b, st);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 2u);
  // 42 and 44 are kept and returned oldest first; the nick comes from the member entry for u1.
  EXPECT_EQ(got->at(0).summary, "first");
  EXPECT_EQ(got->at(1).poster_nick, "小明");
  EXPECT_EQ(got->at(0).ref, 1);
  ASSERT_EQ(mcp->calls.size(), 3u);
  EXPECT_EQ(
      core::MarshalJSON(core::Value(mcp->calls[2].args)),
      R"({"directMessageFlag":1,"guildChannelParam":{"beginSeq":"42","channelId":"c1","endSeq":"45","guildId":"g1"}})");
  EXPECT_EQ(b.dm->channels[0].last_seq, "45");
  // The watermark is the newest kept message's time, 200; the empty message at 210 does not count.
  EXPECT_EQ(b.GetSource("dm").watermark, 200);
  EXPECT_NE(err_.str().find("guild=g1 消息过滤: 4 条总计, 1 自己发送, 0 watermark去重, 1 空文本, 2 条新私信"),
            std::string::npos)
      << err_.str();
}

// A last-seen number at the top of the signed range cannot be stepped
// past: the fetch starts at the new end instead of wrapping around.
TEST_F(NoticeCommandsTest, DirectMessagesAfterTheLargestSequenceNumber) {
  CallerScope mcp;
  notices::Baseline b;
  notices::NoticeState st;
  auto list = [](const std::string& seq) {
    return R"({"rptMyDirectMessageInfo":[{"guildId":"g1","channelId":"c1","lastestMsgSeq":{"uint64Seq":")" + seq +
           R"("}}]})";
  };
  // The first fetch records the largest signed 64-bit value as the last seen sequence.
  mcp->OnStructured("query_normal_dm_list", list("9223372036854775807"));
  ASSERT_TRUE(PollDMNotices(b, st).ok());
  mcp->OnStructured("query_normal_dm_list", list("9223372036854775808"));
  mcp->OnStructured("query_guild_channel_msg", R"({"guildChannelMsg":{"msgs":[]}})");
  ASSERT_TRUE(PollDMNotices(b, st).ok());
  ASSERT_EQ(mcp->calls.size(), 3u);
  // Both ends are the new sequence, 2^63, instead of one past the old value.
  EXPECT_EQ(core::MarshalJSON(core::Value(mcp->calls[2].args)),
            R"({"directMessageFlag":1,"guildChannelParam":{"beginSeq":"9223372036854775808","channelId":"c1",)"
            R"("endSeq":"9223372036854775808","guildId":"g1"}})");
}

TEST(BuildWorkerArgs, BaseListAndOptions) {
  // The global setting is saved here and restored at the end so later tests see it unchanged.
  bool flat = core::FlatDomains();
  core::SetFlatDomains(true);
  struct Case {
    core::Object params;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"manage", "notify-daemon", "--__worker__"}},
      {{{"interval", int64_t{5}}, {"push_command", ""}}, {"manage", "notify-daemon", "--__worker__"}},
      {{{"interval", int64_t{7}}, {"push_command", "x {message}"}},
       {"manage", "notify-daemon", "--__worker__", "--push-command", "x {message}", "--interval", "7"}},
  };
  // An interval of 5 and an empty push command add no flags; an interval of 7 with a command adds
  // both.
  for (const auto& c : cases) EXPECT_EQ(BuildWorkerArgs(c.params), c.want);
  core::SetFlatDomains(false);
  // Without flat domains the list starts with "kiv".
  EXPECT_EQ(BuildWorkerArgs({}), (std::vector<std::string>{"kiv", "manage", "notify-daemon", "--__worker__"}));
  core::SetFlatDomains(flat);
}

// A caller that answers every tool with a failure and lets the test act at
// the first digest query.
class DigestWatcher : public mcp::Caller {
 public:
  explicit DigestWatcher(std::function<void()> on_digest) : on_digest_(std::move(on_digest)) {}
  core::Result<core::Value> Call(const std::string& tool, const core::Object&) override {
    // digests counts every digest query, but the callback runs only on the first.
    if (tool == "query_user_guild_digest" && digests++ == 0) on_digest_();
    return core::Error::Plain(error);
  }
  // Routes raw calls through Call so both paths are counted and fail the same way.
  core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) override {
    return Call(tool, args);
  }
  int digests = 0;
  std::string error = "unreachable";

 private:
  std::function<void()> on_digest_;
};

TEST_F(NoticeCommandsTest, TheWorkersFirstCycleRunsAtOnce) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub);
  auto put = [&](const std::string& name, const std::string& text) {
    std::ofstream(sub + "/" + name, std::ios::binary) << text;
  };
  put("state.json", R"({"active":true})");
  put("push_route.json", R"({"targets":[{"session_key":"agent:main:main"}]})");
  testsupport::FakeClock clock;
  testsupport::FakeProcesses procs;
  std::vector<std::chrono::nanoseconds> waits_before_first_cycle;
  // Records the sleeps made so far and turns the subscription off, so the loop ends after this
  // cycle.
  auto caller = std::make_shared<DigestWatcher>([&] {
    waits_before_first_cycle = clock.sleeps;
    put("state.json", R"({"active":false})");  // the loop stops after this cycle
  });
  effects::Override fx;
  fx.clock(clock).sleeper(clock).processes(procs).caller(caller);
  // Worker mode runs the loop in this process, with the fake clock and processes.
  auto r = WorkerCommand({{"__worker__", true}});
  ASSERT_FALSE(r.err) << r.err.message();
  // The loop stops because the subscription was turned off.
  EXPECT_EQ(testsupport::Dump(r.data), R"({"reason":"subscription_cancelled","status":"stopped"})");
  EXPECT_EQ(caller->digests, 1);
  // No sleep happened before the first digest query, so the first cycle started at once.
  EXPECT_TRUE(waits_before_first_cycle.empty()) << waits_before_first_cycle.size();
  // The failed digest sets the wait before the next cycle: one step of 5 s.
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], std::chrono::seconds(5));
}

TEST_F(NoticeCommandsTest, TheWorkersFailureLinesCarryNoTerminalControls) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub);
  std::ofstream(sub + "/state.json") << R"({"active":true})";
  std::ofstream(sub + "/push_route.json") << R"({"targets":[{"session_key":"agent:main:main"}]})";
  testsupport::FakeClock clock;
  testsupport::FakeProcesses procs;
  auto caller = std::make_shared<DigestWatcher>([&] { std::ofstream(sub + "/state.json") << R"({"active":false})"; });
  // A service error that sets the window title, clears the screen and
  // turns the line around.
  caller->error = "busy\x1b]0;pwned\x07\x1b[2J\u009b31m\u202Eok";
  std::ostringstream err;
  effects::Override fx;
  fx.clock(clock).sleeper(clock).processes(procs).caller(caller).err(err);
  ASSERT_FALSE(WorkerCommand({{"__worker__", true}}).err);
  EXPECT_NE(err.str().find("摘要检测失败"), std::string::npos) << err.str();
  // The escape sequence with its payload, the clear-screen sequence, the C1 control and the
  // direction override are removed, leaving "busy31mok".
  EXPECT_NE(err.str().find("): busy31mok\n"), std::string::npos) << err.str();
  for (std::string bad : {"\x1b", "\x07", "\u009b", "\u202E"}) EXPECT_EQ(err.str().find(bad), std::string::npos);
}

TEST_F(NoticeCommandsTest, StatusShowsAnUnsetStartTimeWithAFourDigitYear) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub);
  std::ofstream(sub + "/state.json") << R"({"active":true,"created_at":"0001-01-01T00:00:00Z"})";
  auto r = NoticesStatus({});
  ASSERT_FALSE(r.err) << r.err.message();
  // The zero time is shown with all four year digits.
  EXPECT_EQ(core::FormatV(*r.data.find("subscribed_at")), "0001-01-01 00:00:00");
}

TEST_F(NoticeCommandsTest, CommandsNeedNotificationsOn) {
  // With no subscription state, each command refuses with a validation error.
  for (auto* handler : {&WorkerCommand, &CheckNewNotices, &GetRecentNotices}) {
    auto r = (*handler)({{"once", true}});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.cli()->type, "validation");
    EXPECT_EQ(r.err.message(), "频道消息通知未开启，请先执行 notices-on 开启");
  }
  auto deal = DealNotice({{"action_id", "agree"}});
  // DealNotice needs either --notice-id or --ref.
  EXPECT_EQ(deal.err.message(), "需要提供 --notice-id 或 --ref 参数");
  deal = DealNotice({{"action_id", "agree"}, {"ref", int64_t{4}}});
  // An unknown ref reports that no stored notice has that number.
  EXPECT_EQ(deal.err.message(), "未找到编号 #4 的通知记录");
}

// A subscription file that cannot be removed (here a folder in the way,
// which no user, root included, can unlink as a file) is a failure, not an
// "unsubscribed" answer with an empty clean-up list.
TEST_F(NoticeCommandsTest, NoticesOffReportsFilesItCannotRemove) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub + "/heartbeat/x");
  std::ofstream(sub + "/state.json") << R"({"active":true,"created_at":"2024-01-01T00:00:00Z"})";
  auto r = NoticesOff({});
  ASSERT_TRUE(r.err) << core::MarshalJSON(r.data);
  // The error names the path that could not be removed.
  EXPECT_EQ(r.err.message().rfind("关闭频道消息通知失败，通知文件未能清理: remove " + sub + "/heartbeat: ", 0), 0u)
      << r.err.message();
  // The other files are still removed.
  EXPECT_FALSE(fs::exists(sub + "/state.json"));
}

}  // namespace
}  // namespace notices
