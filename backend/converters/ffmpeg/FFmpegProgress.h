#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transmuto {

// Reads FFmpeg's standard error as it arrives, in chunks that may split or join lines, and turns
// it into a percentage: the input's "Duration:" against each status line's "time=". Also notes
// what FFmpeg said about the input (whether it opened it, whether it holds a sound track), so a
// failure can be explained. One object per run; not thread-safe.
class FFmpegProgress {
 public:
  // Percentages rise from kFirst to kLast; kFixed stands in when the duration is unknown.
  FFmpegProgress(int first, int last, int fixed) : first_(first), last_(last), fixed_(fixed) {}

  // Takes one chunk; returns the percentage to report when it completed a status line with a
  // "time=" value, nothing otherwise.
  std::optional<int> Feed(std::string_view chunk);

  // The input's length in seconds, when FFmpeg printed one.
  std::optional<double> Duration() const { return duration_; }
  // FFmpeg printed its description of the input (so the demuxer accepted the file).
  bool InputOpened() const { return input_opened_; }
  // FFmpeg said it could not make out the input's streams (garbage that the demuxer still took).
  bool InputUnreadable() const { return input_unreadable_; }
  // The input's description listed an audio stream.
  bool InputHasAudio() const { return input_has_audio_; }

  // What FFmpeg's closing report says about a run that exited 0: true when the output holds
  // nothing of the kind asked for. A video output had no frame encoded on the last status line;
  // an audio output ended at time zero with no audio encoded; either, when FFmpeg said "Output
  // file is empty". A run without a status line is given the benefit of the doubt.
  bool OutputHoldsNothing(bool video) const;

  // "HH:MM:SS.frac" in seconds; nothing for "N/A" or anything else.
  static std::optional<double> ParseClock(std::string_view text);

 private:
  std::optional<int> line(std::string_view text);

  int first_;
  int last_;
  int fixed_;
  int reported_ = 0;
  std::string partial_;
  std::optional<double> duration_;
  bool input_opened_ = false;
  bool input_has_audio_ = false;
  bool input_unreadable_ = false;
  bool in_output_ = false;
  bool output_empty_ = false;
  std::optional<long> last_frames_;
  std::optional<double> last_time_;
  std::optional<long> audio_kb_;
};

}  // namespace transmuto
