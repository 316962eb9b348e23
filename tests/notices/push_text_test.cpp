// The push command gets every notice of a push, whatever its text: a NUL
// arrives as U+FFFD in each form the text takes ({message}, $1, the
// variable), a text too long for exec is shortened with a mark, and a push
// too long for one run takes several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "effects/effects.h"
#include "notices/child_text.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "platform/config.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace notices {
namespace {

constexpr std::string_view kRunEnd = "\n=====\n";  // the template writes it after each run's text

class PushTextTest : public ::testing::Test {
 protected:
  void SetUp() override { fx_.err(err_).config(&platform::Config::worker, false); }
  // Runs one push through the template (OUT is the output file) and gives
  // the text of each run of the command.
  std::vector<std::string> Push(std::string tmpl, const Notices& notices) {
    const std::string out = home_.path() + "/out.txt";
    std::filesystem::remove(out);
    for (size_t at; (at = tmpl.find("OUT")) != std::string::npos;) tmpl.replace(at, 3, "'" + out + "'");
    PushNotices(NewStateManager(home_.path()), tmpl, notices, nullptr);
    std::vector<std::string> runs;
    std::string all = testsupport::ReadText(out);
    for (size_t at; (at = all.find(kRunEnd)) != std::string::npos; all.erase(0, at + kRunEnd.size()))
      runs.push_back(all.substr(0, at));
    EXPECT_EQ(all, "");
    return runs;
  }
  // Three-byte characters: a cut by bytes would split one.
  static std::string Text(size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "评";
    return s;
  }
  static CleanedNotice Comment(const std::string& nick, const std::string& summary) {
    return {.source = "interact", .type = "评论", .guild_name = "摄影", .poster_nick = nick, .summary = summary};
  }

  testsupport::TempHome home_;
  std::ostringstream err_;
  effects::Override fx_;
};

TEST_F(PushTextTest, NulArrivesAsReplacementCharacterAndLosesNothingAfterIt) {
  const Notices notices = {Comment("甲", std::string("前\0后", 7)), Comment("乙", "第二条")};
  std::string want = FormatNewNotices(notices);
  want.replace(want.find('\0'), 1, "\uFFFD");
  // The text as the placeholder, as $1 and as the variable (the added
  // --message argument goes to a silenced `echo` then).
  for (const char* tmpl :
       {"printf '%s\\n=====\\n' {message} > OUT", "printf '%s\\n=====\\n' \"$1\" > OUT; echo >/dev/null",
        "printf '%s\\n=====\\n' \"$MIVOCLI_NOTICE_TEXT\" > OUT; echo >/dev/null"}) {
    SCOPED_TRACE(tmpl);
    EXPECT_EQ(Push(tmpl, notices), std::vector<std::string>{want});
  }
  EXPECT_EQ(err_.str().find("推送失败"), std::string::npos) << err_.str();
}

TEST_F(PushTextTest, LongTextsAreShortenedAndLongPushesSplit) {
  const std::string tmpl = "printf '%s\\n=====\\n' {message} >> OUT";
  // Three cards of 50 KiB: too long together, each whole in a run.
  const Notices fit = {Comment("甲", Text(50 * 1024)), Comment("乙", Text(50 * 1024)), Comment("丙", Text(50 * 1024))};
  auto runs = Push(tmpl, fit);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0] + "\n\n" + runs[1], FormatNewNotices(fit));
  for (const auto& run : runs) EXPECT_LT(run.size(), 128u * 1024);

  // A card of 200 KiB between two short ones: shortened in a run of its
  // own, its last lines kept; the others whole.
  const Notices big = {Comment("甲", "短"), Comment("乙", Text(200 * 1024)), Comment("丙", "也短")};
  runs = Push(tmpl, big);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], FormatNoticeCard(big[0], 0));
  EXPECT_EQ(runs[2], FormatNoticeCard(big[2], 0));
  const std::string card = FormatNoticeCard(big[1], 0);
  const std::string tail = card.substr(card.find("\n来自「摄影」"));
  const std::string& cut = runs[1];
  EXPECT_LT(cut.size(), 128u * 1024);
  EXPECT_GT(cut.size(), 100u * 1024);
  EXPECT_EQ(core::ToValidUTF8(cut), cut);
  const size_t kept = cut.size() - kCutMark.size() - tail.size();
  EXPECT_EQ(cut, card.substr(0, kept) + std::string(kCutMark) + tail);
  EXPECT_EQ(err_.str().find("推送失败"), std::string::npos) << err_.str();
}

// The environment takes its part of the whole argument space: with one
// that leaves 160 KiB, a card of 100 KiB (twice in a run) is shortened to
// its share instead of failing to start.
TEST_F(PushTextTest, AFullEnvironmentShrinksTheRoomButLosesNoNotice) {
  const size_t arg_max = static_cast<size_t>(sysconf(_SC_ARG_MAX));
  std::map<std::string, std::optional<std::string>> fill = platform::GetConfig()->child_env;
  size_t used = 0;
  for (const auto& kv : platform::ChildEnvironment()) used += kv.size() + 1 + sizeof(char*);
  for (int i = 0; used + 160 * 1024 < arg_max; ++i) {
    std::string name = "BCLI_FILL_" + std::to_string(i);
    std::string value(std::min<size_t>(64 * 1024, arg_max - 160 * 1024 - used), 'x');
    used += name.size() + 1 + value.size() + 1 + sizeof(char*);
    fill[name] = std::move(value);
  }
  fx_.config(&platform::Config::child_env, fill);
  const Notices one = {Comment("甲", Text(100 * 1024))};
  auto runs = Push("printf '%s\\n=====\\n' {message} > OUT", one);
  ASSERT_EQ(runs.size(), 1u) << err_.str();
  EXPECT_LT(runs[0].size(), 80u * 1024);
  EXPECT_NE(runs[0].find(kCutMark), std::string::npos);
  EXPECT_EQ(runs[0].substr(0, 100), FormatNoticeCard(one[0], 0).substr(0, 100));
}

}  // namespace
}  // namespace notices
