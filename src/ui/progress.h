// Progress of long transfers on standard error, for people at a terminal.
// Several threads may report into one writer; it redraws one line
// ("上传 name: 1.5 MiB / 10.0 MiB (15%)") at most when the percentage
// changes, and ends it with a line feed when the transfer is over. When
// hidden it writes nothing at all.
//
//   ui::Progress p(ui::ProgressVisible(), "video.mp4", size);
//   p.Add(n);     // from any thread
//   p.Finish();
#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace ui {

// Whether progress lines may be shown: set by the command's start from its
// output mode (false in JSON mode). Until set: when both standard output
// and standard error are terminals (what the automatic mode treats as a
// person at a terminal).
bool ProgressVisible();
void SetProgressVisible(bool visible);

class Progress {
 public:
  // Writes to core::Stderr().
  Progress(bool visible, std::string label, uint64_t total);
  // Writes to `out` (tests).
  Progress(std::ostream& out, bool visible, std::string label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Add(uint64_t bytes);
  // Ends the line (once); also done by the destructor.
  void Finish();

 private:
  void Draw();

  std::ostream& out_;
  bool visible_;
  std::string label_;
  uint64_t total_;
  std::mutex mu_;
  uint64_t done_ = 0;
  int shown_percent_ = -1;
  bool finished_ = false;
};

// "1.5 MiB" style size text (B, KiB, MiB, GiB; one decimal above bytes).
std::string FormatBytes(uint64_t n);

}  // namespace ui
