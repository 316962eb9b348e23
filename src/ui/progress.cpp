/*
 * Draws one progress line per transfer: Add sums bytes under the mutex, clamps them to the total
 * and redraws only when the whole percentage changes. Finish ends the line; it acts once and runs
 * again harmlessly from the destructor. A process-wide atomic flag decides visibility, falling
 * back to a terminal check until it is set.
 */
#include "ui/progress.h"

#include <atomic>
#include <cstdio>
#include <ostream>

#include "core/io.h"
#include "platform/terminal.h"

namespace ui {
namespace {
// -1 unset, 0 hidden, 1 visible.
std::atomic<int> g_visible{-1};
}  // namespace

bool ProgressVisible() {
  int v = g_visible.load();
  if (v >= 0) return v == 1;
  // Until SetProgressVisible runs, descriptors 1 and 2 are checked again on every call; nothing is
  // cached.
  return platform::IsTerminal(1) && platform::IsTerminal(2);
}

void SetProgressVisible(bool visible) { g_visible.store(visible ? 1 : 0); }

std::string FormatBytes(uint64_t n) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB"};
  if (n < 1024) return std::to_string(n) + " B";
  double v = static_cast<double>(n) / 1024;
  int u = 0;
  while (v >= 1024 && u < 2) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[u]);
  return buf;
}

Progress::Progress(bool visible, std::string label, uint64_t total)
    : Progress(core::Stderr(), visible, std::move(label), total) {}

Progress::Progress(std::ostream& out, bool visible, std::string label, uint64_t total)
    : out_(out), visible_(visible), label_(std::move(label)), total_(total) {}

Progress::~Progress() { Finish(); }

void Progress::Add(uint64_t bytes) {
  if (!visible_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (finished_) return;
  done_ += bytes;
  if (done_ > total_) done_ = total_;
  Draw();
}

void Progress::Draw() {
  // Integer percent: 1.5 MiB of 10 MiB gives 15; a zero total counts as complete, 100.
  int pct = total_ ? static_cast<int>(done_ * 100 / total_) : 100;
  if (pct == shown_percent_) return;
  shown_percent_ = pct;
  out_ << "\r\x1b[K上传 " << label_ << ": " << FormatBytes(done_) << " / " << FormatBytes(total_) << " (" << pct
       << "%)";
  out_.flush();
}

void Progress::Finish() {
  if (!visible_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (finished_) return;
  finished_ = true;
  // A line feed only when a line was drawn, so a transfer that never reported leaves no blank
  // line.
  if (shown_percent_ >= 0) {
    out_ << "\n";
    out_.flush();
  }
}

}  // namespace ui
