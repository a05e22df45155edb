#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// One FFmpeg run of a converter: the command line and how its progress and failures read.
struct FFmpegJob {
  std::vector<std::string> args;    // without the program; ends with "-y" and the output
  std::string output;               // the file FFmpeg writes
  std::string sourceFormat;         // named when the input cannot be read ("mp3")
  std::chrono::seconds timeout{0};  // the runner's limit for this run
  std::string failurePrefix;        // "FFmpeg conversion failed"
  std::string progressMessage;      // "Converting audio"
  int fixedPercent = 70;            // reported per status line when the length is unknown
  std::string noAudioText;          // when set, the failure of an input without a sound track
};

// Runs the job through the FFmpeg runner, reporting a percentage rising from 40 to 95 (or the
// fixed one) for every status line. When the audio encoder refuses the requested bitrate at the
// output's rate and channel count, the nearest bitrate it accepts is found with short trial runs,
// logged, and used. On failure the output is removed and the error says why: the input was not
// a readable file of its format, it had no sound track, or FFmpeg's own error output.
Error RunFFmpegJob(const ContextPtr& ctx, FFmpegJob job, const ProgressCallback& progress);

}  // namespace transmuto
