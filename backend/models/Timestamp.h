#pragma once

#include <chrono>
#include <string>

namespace transmuto {

// A point in time as the records keep it: the wall-clock reading for display and storage, and a
// monotonic reading taken at the same moment so that durations ignore changes of the clock.
struct Timestamp {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point mono;

  static Timestamp Now();
};

// RFC 3339 in local time with the local offset ("Z" for a zero offset), with up to nine
// fractional-second digits and trailing zeros dropped: 2025-03-02T14:05:09.1234+08:00.
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t);
// The same without fractional seconds: 2025-03-02T14:05:09+08:00.
std::string FormatRFC3339(std::chrono::system_clock::time_point t);
// Whole milliseconds from `start` to `end` on the monotonic clock, remainder dropped.
long long DurationMillis(const Timestamp& start, const Timestamp& end);

}  // namespace transmuto
