#include <cmath>
#include <sstream>

#include "sub_fixture.h"
#include "subscription/daemon_log.h"

using namespace subscription;
using testsupport::FileMode;
using testsupport::ReadText;

namespace {

class DaemonLogTest : public subtest::SubscriptionFixture {
 protected:
  void SetUp() override {
    SubscriptionFixture::SetUp();
    fx_.err(err_);
  }
  std::ostringstream err_;
};

}  // namespace

TEST_F(DaemonLogTest, LinesReachStderrAndTheLogOnce) {
  const std::string line = "[2023-11-15 06:13:20] [push] 推送 3 条 <ok>\n";
  std::string log = sub_ + "/daemon.log";
  // A command outside the worker: standard error and daemon.log.
  DaemonLog("push", "推送 %d 条 %s", {3, "<ok>"});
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
    AppendDaemonLog("z");
  }
  EXPECT_EQ(ReadText(log), line);
}

TEST(DaemonLogBrief, CutsAtCodePoints) {
  std::string body(799, 'a');  // JSON text: 801 characters with the quotes
  EXPECT_EQ(JSONBrief(core::Value(body), 800), "\"" + body + "...");
  EXPECT_EQ(JSONBrief(core::Value(body), 0), "\"" + body + "\"");
  EXPECT_EQ(JSONBrief(core::Object{{"k", "<中文>"}}, 13), "{\"k\":\"\\u003c中...");
  EXPECT_EQ(JSONBrief(core::Value(std::nan("")), 5), "<marshal error>");
}
