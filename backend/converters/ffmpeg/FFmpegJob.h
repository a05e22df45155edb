#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/utils/Context.h"
#include "backend/utils/ExternalTool.h"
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
  bool videoOutput = false;         // the output is asked to hold pictures (else sound)
};

// The memory ceiling of an FFmpeg run that writes only sound: decoding and encoding audio takes
// tens of MiB, so a quarter of the runner's default leaves ample room. Runs that write pictures
// keep the default (ExternalTool.h).
inline constexpr std::uint64_t kSoundMemoryLimit = std::uint64_t{512} << 20;

// The runner settings of an FFmpeg run: the memory ceiling for its kind of output.
ExecSettings FFmpegSettings(bool videoOutput);

// The failure of a run that exited 0 with an output holding nothing of the kind asked for:
// "the file holds no sound" (ERR_NO_SOUND) or "the file holds no picture" (ERR_NO_PICTURE).
Error NothingEncodedError(bool video);

// Runs the job through the FFmpeg runner, reporting a percentage rising from 40 to 95 (or the
// fixed one) for every status line. When the audio encoder refuses the requested bitrate at the
// output's rate and channel count, the nearest bitrate it accepts is found with short trial runs,
// logged, and used. A run that exits 0 but, by FFmpeg's closing report, wrote nothing of the
// kind asked for fails with NothingEncodedError. On failure the output is removed and the error
// says why: the input was not a readable file of its format, it had no sound track, it held
// nothing to encode, or FFmpeg's own error output.
Error RunFFmpegJob(const ContextPtr& ctx, FFmpegJob job, const ProgressCallback& progress);

// The texts of one kind of FFmpeg conversion, as its progress and failures read.
struct FFmpegConvertTexts {
  const char* preparing;        // 20: "Preparing conversion"
  const char* starting;         // 40, before the target in upper case: "Converting to "
  const char* failurePrefix;    // "FFmpeg conversion failed"
  const char* progressMessage;  // per status line: "Converting audio"
  const char* noAudioText;      // the failure of an input without a sound track; "" for none
  const char* done;             // 100: "Conversion completed"
  bool videoOutput = false;     // the output is asked to hold pictures (else sound)
};

// ERR_FFMPEG_NOT_INSTALLED with the address to get FFmpeg from.
Error FFmpegMissing();

// The command line of one run (without the program), or why none can be built.
using FFmpegArgsBuilder = std::function<ErrorOr<std::vector<std::string>>()>;

// The whole Convert of an FFmpeg converter: checks the context and FFmpeg, makes the output's
// folder, builds the command line and runs it as an FFmpegJob, reporting 10, 20, 40, the run's
// percentages and 100 with `texts`.
Error ConvertWithFFmpeg(const ContextPtr& ctx, const std::string& input,
                        const std::string& output, const std::string& target,
                        std::chrono::seconds timeout, const FFmpegConvertTexts& texts,
                        const FFmpegArgsBuilder& buildArgs, const ProgressCallback& progress);

}  // namespace transmuto
