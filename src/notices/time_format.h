// Points in time of the subscription files: the current time (from
// platform::Now(), which tests replace), local times with their UTC offset,
// and the RFC 3339 text form.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace notices {

// A point in time together with the UTC offset it is shown in.
struct Time {
  // Seconds of 0001-01-01T00:00:00Z, the value of an unset time.
  static constexpr int64_t kZeroUnix = -62135596800;
  int64_t unix = kZeroUnix;  // seconds since the epoch
  int32_t nanos = 0;         // 0..999999999
  int32_t offset = 0;        // seconds east of UTC
  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  friend bool operator==(const Time&, const Time&) = default;
};

std::chrono::system_clock::time_point Now();
int64_t NowUnix();

// The instant in the machine's local zone (offset as in effect then).
Time LocalTime(int64_t unix, int32_t nanos = 0);
Time LocalNow();

// "2024-05-06T07:08:09+08:00" ("Z" for offset 0). With `fraction`, the
// nanoseconds follow the seconds with trailing zeros dropped (none when 0).
std::string FormatRFC3339(const Time& t, bool fraction);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", keeping the
// offset it carries. False when the text is not in that form.
bool ParseRFC3339(std::string_view text, Time* out);

// Local time "YYYY-MM-DD HH:MM:SS" (log lines).
std::string LocalClockText();

}  // namespace notices
