#include <cmath>
#include <sstream>

#include "notice_fixture.h"
#include "notices/worker_log.h"

using namespace notices;
using testsupport::FileMode;
using testsupport::ReadText;

namespace {

class WorkerLogTest : public subtest::NoticeFixture {
 protected:
  void SetUp() override {
    NoticeFixture::SetUp();
    fx_.err(err_);
  }
  std::ostringstream err_;
};

}  // namespace

TEST_F(WorkerLogTest, LinesReachStderrAndTheLogOnce) {
  const std::string line = "[2023-11-15 06:13:20] [push] 推送 3 条 <ok>\n";
  std::string log = sub_ + "/daemon.log";
  // A command outside the worker: standard error and daemon.log.
  WorkerLog("push", "推送 %d 条 %s", {3, "<ok>"});
  EXPECT_EQ(err_.str(), line);
  EXPECT_EQ(ReadText(log), line);
  EXPECT_EQ(FileMode(log), 0600u);
  EXPECT_EQ(FileMode(sub_), 0700u);

  // Inside the worker standard error already is daemon.log.
  {
    effects::Override worker;
    worker.config(&platform::Config::worker, true);
    err_.str("");
    StderrAndLog("x");
    EXPECT_EQ(err_.str(), "x\n");
    EXPECT_EQ(ReadText(log), line);
  }

  // Without a home folder only standard error gets the line.
  {
    effects::Override homeless;
    homeless.home("");
    err_.str("");
    StderrAndLog("y");
    EXPECT_EQ(err_.str(), "y\n");
    AppendWorkerLog("z");
  }
  EXPECT_EQ(ReadText(log), line);
}

TEST_F(WorkerLogTest, ServiceTextIsSanitisedOnStderrAndInTheLog) {
  // A nickname that sets the window title, clears the screen, carries an
  // 8-bit CSI and a right-to-left override; the brief of a reply escapes
  // ESC but not C1 or bidirectional controls.
  std::string nick = "ev\x1b]0;pwned\x07il\x1b[2J\u009b31m\u202Etxt\tend";
  WorkerLog("interact", "新通知: poster=%s", {nick});
  WorkerLog("interact", "rsp %s", {JSONBrief(core::Value(nick), 0)});
  const std::string want =
      "[2023-11-15 06:13:20] [interact] 新通知: poster=evil31mtxt\tend\n"
      "[2023-11-15 06:13:20] [interact] rsp \"ev\\u001b]0;pwned\\u0007il\\u001b[2J31mtxt\\tend\"\n";
  EXPECT_EQ(err_.str(), want);
  EXPECT_EQ(ReadText(sub_ + "/daemon.log"), want);
}

TEST(WorkerLogBrief, CutsAtCodePoints) {
  std::string body(799, 'a');  // JSON text: 801 characters with the quotes
  EXPECT_EQ(JSONBrief(core::Value(body), 800), "\"" + body + "...");
  EXPECT_EQ(JSONBrief(core::Value(body), 0), "\"" + body + "\"");
  EXPECT_EQ(JSONBrief(core::Object{{"k", "<中文>"}}, 13), "{\"k\":\"\\u003c中...");
  EXPECT_EQ(JSONBrief(core::Value(std::nan("")), 5), "<marshal error>");
}
