// Time: the wall clock, the monotonic clock and the sleep of waiting loops
// (the worker's cycles, the sign-in poll, waiting for a process to end).
// Code asks these functions rather than std::chrono's clocks or
// std::this_thread::sleep_for, so that a test can put a clock of its own in
// place (see src/effects/) and never has to wait for time to pass.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
};

// A sleep that can be cut short: Wake() ends every sleep under way and every
// later one returns at once until Reset() (a stop request).
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits for `d`; false when woken before the time was up.
  virtual bool Sleep(std::chrono::nanoseconds d) = 0;
  virtual void Wake() = 0;
  virtual void Reset() = 0;
};

// The installed clock and sleeper (the system's unless replaced).
std::chrono::system_clock::time_point Now();
std::chrono::steady_clock::time_point MonotonicNow();
// Seconds since the epoch of Now().
int64_t NowUnix();
bool SleepFor(std::chrono::nanoseconds d);
// Wakes the installed sleeper (a stop request).
void WakeSleepers();

// The system's clock and sleeper.
Clock& SystemClock();
Sleeper& SystemSleeper();

}  // namespace platform
