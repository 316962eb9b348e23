// A clock that stands still until told, and a sleeper that moves it: code
// that waits (polls, retries, worker cycles) runs at once in a test, and
// the test sees every wait it asked for.
//
//   testsupport::FakeClock clock(1700000000);
//   effects::Override fx;
//   fx.clock(clock).sleeper(clock);
//   ...
//   clock.sleeps  // every wait, in order
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace testsupport {

class FakeClock : public platform::Clock, public platform::Sleeper {
 public:
  explicit FakeClock(int64_t unix_seconds = 1700000000)
      : wall_(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds))) {}

  std::chrono::system_clock::time_point Now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return wall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }
  std::chrono::steady_clock::time_point Monotonic() override {
    std::lock_guard<std::mutex> lock(mu_);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
  }
  // Records the wait and moves both clocks on by it; false once woken.
  bool Sleep(std::chrono::nanoseconds d) override {
    std::lock_guard<std::mutex> lock(mu_);
    sleeps.push_back(d);
    if (woken_) return false;
    elapsed_ += d;
    return true;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = false;
  }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> lock(mu_);
    elapsed_ += d;
  }
  // Sets the wall clock (the monotonic one keeps its course).
  void SetUnixNanos(int64_t ns) {
    std::lock_guard<std::mutex> lock(mu_);
    wall_ = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns))) -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }

  std::vector<std::chrono::nanoseconds> sleeps;

 private:
  std::mutex mu_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::nanoseconds elapsed_{0};
  bool woken_ = false;
};

}  // namespace testsupport
