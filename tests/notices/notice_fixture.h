// Shared set-up of the subscription tests: a temporary home folder, a
// fixed clock and a fixed local zone (UTC+8), golden files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/effects.h"
#include "fakes/scoped_env.h"
#include "notices/time_format.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"

namespace subtest {

inline std::string Golden(const std::string& name) {
  return testsupport::ReadText(std::string(BCLI_SOURCE_DIR) + "/tests/notices/golden/" + name);
}

class NoticeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_.Set("TZ", "CST-8");  // read by the C library's local time
    tzset();
    SetNow(1700000000);
    fx_.clock(clock_).config(&platform::Config::worker, false);
  }
  void TearDown() override { tzset(); }
  void SetNow(int64_t unix) { clock_.SetUnixNanos(unix * 1000000000); }
  void Put(const std::string& rel, const std::string& content) {
    std::string p = sub_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  fakes::ScopedEnv tz_;
  testsupport::TempHome temp_;
  const std::string home_ = temp_.path();
  const std::string sub_ = home_ + "/.mivocli/subscription";
  testsupport::FakeClock clock_;
  effects::Override fx_;
};

}  // namespace subtest
