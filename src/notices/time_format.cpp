/*
 * Converts between Time values and text. CivilOf splits seconds into a calendar date and time of
 * day; FormatRFC3339 and LocalClockText add the stored offset first, so the text shows that
 * offset's wall clock. ParseRFC3339 goes the other way and subtracts the offset to get UTC
 * seconds. The current time comes from platform::Now and platform::NowUnix.
 */
#include "notices/time_format.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace notices {
namespace {

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil CivilOf(int64_t unix) {
  // Division truncates toward zero, so negative seconds move into the previous day: -1 gives day
  // -1 and 86399 seconds, i.e. 1969-12-31 23:59:59.
  int64_t days = unix / 86400, secs = unix % 86400;
  if (secs < 0) secs += 86400, --days;
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  return {static_cast<int>(ymd.year()),       static_cast<unsigned>(ymd.month()),    static_cast<unsigned>(ymd.day()),
          static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60)};
}

// Reads exactly n ASCII digits at pos; false when the text is too short or any of them is not a
// digit.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::chrono::system_clock::time_point Now() { return platform::Now(); }

int64_t NowUnix() { return platform::NowUnix(); }

Time LocalTime(int64_t unix, int32_t nanos) {
  time_t tt = static_cast<time_t>(unix);
  struct tm tm {};
  Time t;
  t.unix = unix;
  t.nanos = nanos;
  // tm_gmtoff is the zone's offset east of UTC at that instant; if localtime_r fails the offset
  // stays 0.
  if (localtime_r(&tt, &tm)) t.offset = static_cast<int32_t>(tm.tm_gmtoff);
  return t;
}

Time LocalNow() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now().time_since_epoch()).count();
  int64_t sec = ns / 1000000000, rem = ns % 1000000000;
  // Floor division as in CivilOf keeps nanos in 0..999999999 before the epoch.
  if (rem < 0) rem += 1000000000, --sec;
  return LocalTime(sec, static_cast<int32_t>(rem));
}

std::string FormatRFC3339(const Time& t, bool fraction) {
  Civil c = CivilOf(t.unix + t.offset);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.minute, c.second);
  std::string out = buf;
  // e.g. nanos 500000000 prints ".500000000" and becomes ".5".
  if (fraction && t.nanos > 0) {
    std::snprintf(buf, sizeof buf, ".%09d", static_cast<int>(t.nanos));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    int32_t off = t.offset < 0 ? -t.offset : t.offset;
    // e.g. offset -19800 prints "-05:30".
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

bool ParseRFC3339(std::string_view s, Time* out) {
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, &year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, &month) || s[7] != '-' ||
      !Digits(s, 8, 2, &day) || s[10] != 'T' || !Digits(s, 11, 2, &hour) || s[13] != ':' ||
      !Digits(s, 14, 2, &minute) || s[16] != ':' || !Digits(s, 17, 2, &second))
    return false;
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ymd.ok() rejects dates such as February 30; second 60 is refused.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return false;
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are accepted but ignored; e.g. ".25" gives 250000000.
      if (pos - start < 9) nanos += static_cast<int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, &om) ||
        oh > 23 || om > 59)
      return false;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != s.size()) return false;
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  // The fields are local to the offset, so subtracting it gives UTC: "2024-05-06T08:00:00+08:00"
  // yields the same unix as "2024-05-06T00:00:00Z".
  out->unix = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  out->nanos = nanos;
  out->offset = offset;
  return true;
}

std::string LocalClockText() {
  Time t = LocalTime(NowUnix());
  Civil c = CivilOf(t.unix + t.offset);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.minute, c.second);
  return buf;
}

}  // namespace notices
