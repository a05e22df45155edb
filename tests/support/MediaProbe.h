#pragma once

#include <string>

namespace transmuto::testing {

// Runs FFmpeg with `args` (a shell-quoted argument text) to make a test clip from its own
// sources, quietly; true on success.
bool MakeClip(const std::string& args);

// What ffprobe reads back from a media file's first audio and first video stream.
struct MediaInfo {
  bool ok = false;         // ffprobe read the file
  std::string format;      // the container as ffprobe names it ("ogg", "mov,mp4,...")
  double duration = 0;     // seconds
  std::string audioCodec;  // empty when there is no audio stream
  int channels = 0;
  int sampleRate = 0;
  std::string videoCodec;  // empty when there is no video stream
  int width = 0;
  int height = 0;
  std::string pixFmt;
};

MediaInfo ProbeMedia(const std::string& path);

// True when some running process has `needle` in its command line.
bool ProcessWithArgumentRuns(const std::string& needle);

}  // namespace transmuto::testing
