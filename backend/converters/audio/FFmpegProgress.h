#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transmuto {

// Turns FFmpeg's standard error, fed in the runner's chunks, into a rising percentage: the
// input's duration comes from its "Duration: HH:MM:SS.ss" line and the position from each
// "time=HH:MM:SS.ss" of the running status line. Lines are rebuilt across chunks, since a chunk
// may end inside one.
class FFmpegProgress {
 public:
  // Percentages run from `from` to `to` over the duration; `fixed` is reported while the
  // duration is unknown.
  FFmpegProgress(int from, int to, int fixed) : from_(from), to_(to), fixed_(fixed) {}

  // The percentage to report for this chunk: a value for every chunk that holds "time=",
  // nothing for the others. Never lower than the last value reported.
  std::optional<int> Feed(std::string_view chunk);

  // Seconds in "HH:MM:SS.ss" (hours may have more digits); nothing when it is not that form.
  static std::optional<double> ParseClock(std::string_view text);

 private:
  void takeLine(std::string_view line);

  int from_, to_, fixed_;
  std::string partial_;  // the unfinished last line, at most a few KiB
  std::optional<double> duration_;
  std::optional<double> time_;
  int last_ = 0;
};

}  // namespace transmuto
