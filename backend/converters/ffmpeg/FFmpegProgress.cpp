/*
 * Turns FFmpeg's standard error into progress percentages and facts about the run. Feed collects
 * chunks in partial_ until a carriage return or line feed ends a line, then passes each whole line
 * to line(). line() records the input's description, its first positive Duration and its audio
 * streams (only until the first "Output #" line), the empty-output notice and the closing report's
 * audio size. It also turns each status line's "time=" into a percentage. OutputHoldsNothing reads
 * those last-seen values after the run ends.
 */
#include "backend/converters/ffmpeg/FFmpegProgress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace transmuto {

namespace {

// FFmpeg ends status lines with a carriage return and everything else with a line feed.
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The whole number at the start of `s` after blanks, if any.
std::optional<long> leadingNumber(std::string_view s) {
  s = trimLeft(s);
  long value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Text without leading digits, such as "N/A", gives nothing.
  if (ec != std::errc() || ptr == s.data()) return std::nullopt;
  return value;
}

}  // namespace

bool FFmpegProgress::OutputHoldsNothing(bool video) const {
  if (output_empty_) return true;
  if (video) return last_frames_ && *last_frames_ == 0;
  // A value never printed leaves its optional empty, so that test is false.
  return last_time_ && *last_time_ <= 0 && audio_kb_ && *audio_kb_ == 0;
}

std::optional<double> FFmpegProgress::ParseClock(std::string_view text) {
  double parts[3] = {0, 0, 0};
  bool negative = false;
  // The sign is taken off here and put back on the total, so "-00:00:01.50" reads as -1.5.
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  for (int i = 0; i < 3; ++i) {
    // The first two fields end at a colon. The last runs to the end and is then cut at the first
    // character that is neither a digit nor a dot. So "00:01:02.50 bitrate=..." gives 0*3600 +
    // 1*60 + 2.5 = 62.5.
    std::size_t end = i < 2 ? text.find(':') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view field = text.substr(0, end);
    if (field.empty()) return std::nullopt;
    if (i == 2) {
      // Seconds with an optional fraction; the field ends at the first character of neither.
      std::size_t n = 0;
      while (n < field.size() &&
             (std::isdigit(static_cast<unsigned char>(field[n])) != 0 || field[n] == '.'))
        ++n;
      field = field.substr(0, n);
    }
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), parts[i]);
    // The whole field must parse, so "1.2.3" is refused.
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    if (i < 2) text.remove_prefix(end + 1);
  }
  const double seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return negative ? -seconds : seconds;
}

std::optional<int> FFmpegProgress::Feed(std::string_view chunk) {
  std::optional<int> result;
  while (!chunk.empty()) {
    auto end = std::find_if(chunk.begin(), chunk.end(), isLineEnd);
    partial_.append(chunk.begin(), end);
    // A line without its end stays in partial_ and is completed by the next chunk.
    if (end == chunk.end()) break;
    // When one chunk finishes several status lines, only the last percentage is returned.
    if (auto p = line(partial_)) result = p;
    partial_.clear();
    // The line end is skipped. A "\r\n" pair therefore yields an empty line, which line() ignores.
    chunk.remove_prefix(static_cast<std::size_t>(end - chunk.begin()) + 1);
  }
  return result;
}

std::optional<int> FFmpegProgress::line(std::string_view text) {
  const std::string_view body = trimLeft(text);
  if (startsWith(body, "Input #0")) input_opened_ = true;
  if (body.find("Could not find codec parameters for stream") != std::string_view::npos ||
      body.find("Cannot determine format of input stream") != std::string_view::npos) {
    input_unreadable_ = true;
  }
  // Once set, in_output_ is never cleared, so the output's own Duration and Stream lines are never
  // taken as the input's.
  if (startsWith(body, "Output #")) in_output_ = true;
  if (input_opened_ && !in_output_) {
    if (startsWith(body, "Duration:") && !duration_) {
      auto d = ParseClock(trimLeft(body.substr(9)));
      // "Duration: N/A" or a zero length leaves duration_ unset, so status lines report fixed_.
      if (d && *d > 0) duration_ = d;
    }
    if (startsWith(body, "Stream #0:") && body.find(": Audio:") != std::string_view::npos)
      input_has_audio_ = true;
  }
  if (body.find("Output file is empty, nothing was encoded") != std::string_view::npos) {
    output_empty_ = true;
  }
  // The closing report: "video:0kB audio:12kB subtitle:0kB ...".
  if (startsWith(body, "video:")) {
    if (const auto a = body.find(" audio:"); a != std::string_view::npos) {
      // Skipping the seven characters of " audio:" reads "audio:12kB" as 12.
      audio_kb_ = leadingNumber(body.substr(a + 7));
    }
  }
  // Status lines: "frame= ... time=00:00:01.00 ..." with video, "size= ... time=..." without.
  const std::size_t at = text.find("time=");
  if (at == std::string_view::npos || !(startsWith(body, "frame=") || startsWith(body, "size=")))
    return std::nullopt;
  last_frames_ = startsWith(body, "frame=") ? leadingNumber(body.substr(6)) : std::nullopt;
  last_time_ = ParseClock(text.substr(at + 5));
  // Without a duration every status line reports fixed_. last_frames_ and last_time_ are still
  // recorded above for OutputHoldsNothing.
  if (!duration_) return fixed_;
  auto t = ParseClock(text.substr(at + 5));
  if (!t) return std::max(reported_, first_);
  const double share = std::clamp(*t / *duration_, 0.0, 1.0);
  // With first 40, last 95, duration 100 s and time 50 s, the share is 0.5, giving 40 +
  // floor(27.5) = 67. reported_ then keeps the value from falling if time goes backwards.
  const int percent = first_ + static_cast<int>(std::floor(share * (last_ - first_)));
  reported_ = std::max(reported_, std::clamp(percent, first_, last_));
  return reported_;
}

}  // namespace transmuto
