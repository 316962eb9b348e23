/*
 * Checks ui::Progress, a one-line upload meter. Add accumulates bytes and redraws the line with a
 * carriage return and erase-line only when the whole percentage changes. Finishing, whether
 * explicit or at the end of scope, closes the line with a single newline. A hidden meter writes
 * nothing.
 */
#include "ui/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

TEST(Progress, DrawsWhenVisibleOnly) {
  std::ostringstream out;
  {
    // For a 4 MiB total, 1 MiB is 25% and draws. One more byte still rounds to 25%, so nothing is
    // drawn. The remaining bytes reach 100%, and leaving the scope adds the newline.
    ui::Progress p(out, true, "a.mp4", 4 << 20);
    p.Add(1 << 20);
    p.Add(1);  // same percentage: no redraw
    p.Add((3 << 20) - 1);
  }
  EXPECT_EQ(out.str(),
            "\r\x1b[K上传 a.mp4: 1.0 MiB / 4.0 MiB (25%)"
            "\r\x1b[K上传 a.mp4: 4.0 MiB / 4.0 MiB (100%)\n");

  std::ostringstream hidden;
  {
    ui::Progress p(hidden, false, "a.mp4", 10);
    p.Add(10);
    p.Finish();
  }
  EXPECT_EQ(hidden.str(), "");
}

TEST(Progress, ManyThreadsOneLine) {
  std::ostringstream out;
  ui::Progress p(out, true, "f", 4000);
  std::vector<std::thread> ts;
  // 4000 Adds of one byte from four threads must reach 100% on a single line.
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) p.Add(1);
    });
  for (auto& t : ts) t.join();
  p.Finish();
  // A second Finish adds nothing, so exactly one newline is written.
  p.Finish();
  const std::string s = out.str();
  EXPECT_NE(s.find("(100%)\n"), std::string::npos);
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  EXPECT_EQ(ui::FormatBytes(1023), "1023 B");
  EXPECT_EQ(ui::FormatBytes(1536), "1.5 KiB");
}
