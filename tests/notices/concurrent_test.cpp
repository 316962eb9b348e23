#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "notice_fixture.h"
#include "notices/baseline.h"
#include "notices/state.h"
#include "platform/fs.h"

using namespace notices;

namespace {

class ConcurrentTest : public subtest::NoticeFixture {};

}  // namespace

// Several processes load, change and save the baseline at once: every
// change survives and no reader ever sees a damaged file.
TEST_F(ConcurrentTest, ProcessesUpdatingTheBaselineLoseNothing) {
  const int kProcs = 4, kRounds = 20;
  StateManager sm(sub_);
  BaselineManager bm = sm.GetBaselineManager();
  ASSERT_FALSE(bm.Save(Baseline{}));

  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);  // never outlive a stuck test
      bool ok = true;
      for (int i = 0; i < kRounds && ok; ++i) {
        core::Error err = bm.Update([&](Baseline& b) -> core::Result<BaselineEdit> {
          RecentNotice n;
          n.feed_id = "p" + std::to_string(p) + "-" + std::to_string(i);
          n.summary = std::string(2000, 'x');  // a file large enough to be written in parts
          std::vector<RecentNotice> one{n};
          AppendRecentNotices(b, kSourceInteract, one);
          return BaselineEdit::Save;
        });
        ok = !err;
      }
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }

  int broken = 0;
  size_t running = kids.size();
  std::vector<bool> done(kids.size(), false);
  while (running > 0) {
    if (auto text = platform::ReadFile(sub_ + "/baseline.json"); text && !DecodeBaseline(*text)) ++broken;
    for (size_t i = 0; i < kids.size(); ++i) {
      int status = 0;
      if (done[i] || waitpid(kids[i], &status, WNOHANG) != kids[i]) continue;
      done[i] = true;
      --running;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  EXPECT_EQ(broken, 0);

  auto b = bm.Load();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->next_ref, kProcs * kRounds);
  const auto& list = b->sources[kSourceInteract].recent_notices;
  std::set<std::string> ids;
  std::set<int64_t> refs;
  for (const auto& n : list) {
    ids.insert(n.feed_id);
    refs.insert(n.ref);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kProcs * kRounds));
  EXPECT_EQ(refs.size(), static_cast<size_t>(kProcs * kRounds));
}

// Inside one process the folder lock can be taken again by its holder.
TEST_F(ConcurrentTest, FolderLockNests) {
  StateManager sm(sub_);
  auto outer = sm.Lock();
  ASSERT_TRUE(outer.ok());
  ASSERT_FALSE(sm.GetBaselineManager().Update([&](Baseline& b) -> core::Result<BaselineEdit> {
    b.my_tiny_id = "u";
    return BaselineEdit::Save;
  }));
  ASSERT_FALSE(sm.UpdateState([](NoticeState& s) { s.active = true; }));
  EXPECT_TRUE(sm.IsActive());
  // Another process cannot take it while it is held.
  EXPECT_EQ(platform::TryLockFile(sub_ + "/" + kLockFileName).error().os_code(), std::errc::operation_would_block);
  outer->Release();
  EXPECT_TRUE(platform::TryLockFile(sub_ + "/" + kLockFileName).ok());
}
