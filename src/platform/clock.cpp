/*
 * Routes every time read and sleep through atomic pointers set by slots::ExchangeClock and
 * ExchangeSleeper. When none is installed, it falls back to one static real clock and one static
 * real sleeper.
 */
#include "platform/clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/effect_slots.h"

namespace platform {
namespace {

class RealClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Monotonic() override { return std::chrono::steady_clock::now(); }
};

class RealSleeper : public Sleeper {
 public:
  bool Sleep(std::chrono::nanoseconds d) override {
    std::unique_lock<std::mutex> lock(mu_);
    // wait_for with a predicate returns the predicate's value, so this is true only when the time
    // ran out without a Wake; woken_ stays set until Reset, so later sleeps return false at once.
    return !cv_.wait_for(lock, d, [this] { return woken_; });
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

std::atomic<Clock*> g_clock{nullptr};
std::atomic<Sleeper*> g_sleeper{nullptr};

Clock& InstalledClock() {
  Clock* c = g_clock.load();
  return c ? *c : SystemClock();
}
Sleeper& InstalledSleeper() {
  Sleeper* s = g_sleeper.load();
  return s ? *s : SystemSleeper();
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}
Sleeper& SystemSleeper() {
  static RealSleeper sleeper;
  return sleeper;
}

std::chrono::system_clock::time_point Now() { return InstalledClock().Now(); }
std::chrono::steady_clock::time_point MonotonicNow() { return InstalledClock().Monotonic(); }
int64_t NowUnix() { return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count(); }
bool SleepFor(std::chrono::nanoseconds d) { return InstalledSleeper().Sleep(d); }
void WakeSleepers() { InstalledSleeper().Wake(); }

namespace slots {
// Returns the previous pointer so a test can put it back; passing null returns to the system
// clock.
Clock* ExchangeClock(Clock* c) { return g_clock.exchange(c); }
Sleeper* ExchangeSleeper(Sleeper* s) { return g_sleeper.exchange(s); }
}  // namespace slots

}  // namespace platform
