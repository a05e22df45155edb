/*
 * Reads FFmpeg's standard error chunk by chunk and turns its duration and time stamps into a
 * percentage that never goes down. Feed joins the chunks into whole lines in partial_ and hands
 * each line to takeLine. takeLine records the first positive duration and the latest position.
 * Feed then maps position over duration onto the from-to range.
 */
#include "backend/converters/audio/FFmpegProgress.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace transmuto {

namespace {
// A status line is about a hundred bytes; anything longer without a line end is not one.
constexpr std::size_t kMaxLine = 4096;
}  // namespace

std::optional<double> FFmpegProgress::ParseClock(std::string_view text) {
  double parts[3] = {0, 0, 0};
  // Hours and minutes accept digits only, while the seconds also accept dots; anything after the
  // seconds is ignored. "01:02:03.50" gives 3600 + 120 + 3.5 = 3723.5, and "N/A" gives nothing.
  for (int i = 0; i < 3; ++i) {
    std::size_t n = 0;
    while (n < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[n])) != 0 || (i == 2 && text[n] == '.'))) {
      ++n;
    }
    if (n == 0) return std::nullopt;
    parts[i] = std::strtod(std::string(text.substr(0, n)).c_str(), nullptr);
    text.remove_prefix(n);
    if (i < 2) {
      if (text.empty() || text.front() != ':') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

void FFmpegProgress::takeLine(std::string_view line) {
  if (!duration_) {
    // Only the first positive duration is kept; any later "Duration: " text is ignored.
    if (auto at = line.find("Duration: "); at != std::string_view::npos) {
      auto d = ParseClock(line.substr(at + 10));
      if (d && *d > 0) duration_ = d;
    }
  }
  // The status line's value is the last "time=" in it.
  if (auto at = line.rfind("time="); at != std::string_view::npos) {
    if (auto t = ParseClock(line.substr(at + 5))) time_ = t;
  }
}

std::optional<int> FFmpegProgress::Feed(std::string_view chunk) {
  // Whether to report is decided from the raw chunk before lines are joined. A chunk whose "time="
  // sits in an unfinished line still reports, using the position from the last complete line.
  const bool matches = chunk.find("time=") != std::string_view::npos;
  partial_.append(chunk);
  std::size_t start = 0;
  for (std::size_t i = 0; i < partial_.size(); ++i) {
    // FFmpeg ends its status lines with a carriage return, so both line ends close a line.
    if (partial_[i] == '\n' || partial_[i] == '\r') {
      takeLine(std::string_view(partial_).substr(start, i - start));
      start = i + 1;
    }
  }
  partial_.erase(0, start);
  // A fragment longer than kMaxLine is dropped, which bounds memory when output never ends a line.
  if (partial_.size() > kMaxLine) partial_.clear();
  if (!matches) return std::nullopt;
  int percent = fixed_;
  if (duration_) {
    const double share = time_ ? std::clamp(*time_ / *duration_, 0.0, 1.0) : 0.0;
    // With a 200 s duration, time 50 s, from 40 and to 95: 40 + floor(0.25 × 55) = 53. Before any
    // time is seen the share is 0, so the value reported is `from`.
    percent = from_ + static_cast<int>(std::floor(share * (to_ - from_)));
  }
  last_ = std::max(last_, percent);
  return last_;
}

}  // namespace transmuto
