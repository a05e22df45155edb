/*
 * Takes paired wall-clock and monotonic readings, writes wall-clock instants as RFC 3339 text in
 * the local zone, and measures durations on the monotonic readings alone; both formatters share
 * one routine.
 */
#include "backend/models/Timestamp.h"

#include <fmt/format.h>

#include <ctime>

namespace transmuto {

Timestamp Timestamp::Now() {
  return Timestamp{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}

namespace {

std::string format(std::chrono::system_clock::time_point t, bool with_fraction) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  // Integer division truncates toward zero, so an instant before the epoch needs a borrow: -1.5 s
  // gives secs -1 and nanos -500000000, corrected to secs -2 and nanos 500000000.
  long long secs = ns_total / 1'000'000'000;
  long long nanos = ns_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // 123400000 ns prints as 123400000 and trims to .1234; a whole second gets no fraction at all,
  // and the loop cannot empty the text because nanos is non-zero.
  if (with_fraction && nanos != 0) {
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // tm_gmtoff is seconds east of UTC: 28800 gives +08:00, and -12600 gives an absolute 12600, that
  // is 3 h 30 min, written -03:30.
  const long offset = tm.tm_gmtoff;
  if (offset == 0) {
    out += "Z";
  } else {
    const long abs_off = offset < 0 ? -offset : offset;
    out +=
        fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', abs_off / 3600, (abs_off % 3600) / 60);
  }
  return out;
}

}  // namespace

std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t) { return format(t, true); }
std::string FormatRFC3339(std::chrono::system_clock::time_point t) { return format(t, false); }

long long DurationMillis(const Timestamp& start, const Timestamp& end) {
  // Only the steady readings are subtracted, so a wall-clock change between the two readings does
  // not alter the result.
  return std::chrono::duration_cast<std::chrono::milliseconds>(end.mono - start.mono).count();
}

}  // namespace transmuto
