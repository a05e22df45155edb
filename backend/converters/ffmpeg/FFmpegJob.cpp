#include "backend/converters/ffmpeg/FFmpegJob.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "backend/converters/ffmpeg/FFmpegArgs.h"
#include "backend/converters/ffmpeg/FFmpegProgress.h"
#include "backend/utils/CodedError.h"
#include "backend/utils/ErrorCodes.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/Logger.h"
#include "backend/utils/ToolOutput.h"

namespace transmuto {

namespace {

// What one run left behind besides its error.
struct RunReport {
  Error error;
  bool inputOpened = false;
  bool inputHasAudio = false;
  bool holdsNothing = false;
};

RunReport runOnce(const ContextPtr& ctx, const FFmpegJob& job, const ProgressCallback& progress) {
  FFmpegProgress parser(40, 95, job.fixedPercent);
  RunReport report;
  report.error =
      ExecuteWithProgress(
          FFmpegTool(), ctx, job.args, job.timeout,
          [&](std::string_view chunk) {
            if (auto p = parser.Feed(chunk); p && progress) progress(*p, job.progressMessage);
          },
          FFmpegSettings(job.videoOutput));
  report.inputOpened = parser.InputOpened() && !parser.InputUnreadable();
  report.inputHasAudio = parser.InputHasAudio();
  report.holdsNothing = !report.error && parser.OutputHoldsNothing(job.videoOutput);
  return report;
}

// The position of the value after "-b:a", or npos.
std::size_t bitrateIndex(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "-b:a");
  if (it == args.end() || it + 1 == args.end()) return std::string::npos;
  return static_cast<std::size_t>(it - args.begin()) + 1;
}

// A short trial of the job's encoder settings at `bitrate`: a tenth of a second into FFmpeg's
// null muxer, which writes nothing.
bool encoderAccepts(const ContextPtr& ctx, const FFmpegJob& job, std::size_t at, long bitrate) {
  std::vector<std::string> args(job.args.begin(), job.args.end() - 2);
  args[at] = std::to_string(bitrate / 1000) + "k";
  args.insert(args.end(), {"-t", "0.1", "-f", "null", "-"});
  return !ExecuteWithProgress(FFmpegTool(), ctx, args, job.timeout, nullptr,
                              FFmpegSettings(job.videoOutput));
}

// The whole kbit/s nearest to `requested` that the encoder takes, when there is one. Encoders
// accept a contiguous range: one accepted rate found below (or, failing that, above) the refused
// one, a bisection between the two finds the edge.
std::optional<long> nearestBitrate(const ContextPtr& ctx, const FFmpegJob& job, std::size_t at,
                                   long requested) {
  const long refused = requested / 1000;
  std::optional<long> accepted;
  for (long k : {refused / 2, refused / 4, refused / 8, refused * 2, refused * 4}) {
    if (ctx->Done()) return std::nullopt;
    if (k >= 8 && k <= 2000 && encoderAccepts(ctx, job, at, k * 1000)) {
      accepted = k;
      break;
    }
  }
  if (!accepted) return std::nullopt;
  long good = *accepted, bad = refused;
  while (std::labs(bad - good) > 1) {
    if (ctx->Done()) return std::nullopt;
    const long mid = good + (bad - good) / 2;
    (encoderAccepts(ctx, job, at, mid * 1000) ? good : bad) = mid;
  }
  return good * 1000;
}

bool encoderRefused(const Error& err) {
  return ErrorDetails(err).find("Error while opening encoder") != std::string::npos;
}

bool isVideoFormat(const std::string& format) {
  for (const char* v : {"mp4", "avi", "mkv", "mov", "webm", "flv", "gif", "m4v", "wmv", "mpeg"}) {
    if (format == v) return true;
  }
  return false;
}

// What FFmpeg's failure means for the person: an input it could not read as its format, an
// input without the sound asked for, a full disk, or FFmpeg's own cause (the runner's error).
Error explain(const FFmpegJob& job, const RunReport& report) {
  const std::string details = ErrorDetails(report.error);
  if (!report.inputOpened) {
    const std::string format = UpperCase(job.sourceFormat);
    const char* code = isVideoFormat(job.sourceFormat) ? codes::kInvalidVideo : codes::kInvalidAudio;
    return Error::Wrap(job.failurePrefix,
                       Error::Wrap("input is not a valid " + format + " file",
                                   CodedError(code, {{"format", format}}, details)));
  }
  if (!job.noAudioText.empty() && !report.inputHasAudio) {
    return Error::Wrap(job.failurePrefix,
                       Error::Wrap(job.noAudioText, CodedError(codes::kNoAudioTrack, {}, details)));
  }
  if (ExtractFFmpegFailure(details).kind == FailureKind::kDiskFull) {
    return Error::Wrap(job.failurePrefix, CodedError(codes::kDiskFull, {}, details));
  }
  return Error::Wrap(job.failurePrefix, report.error);
}

}  // namespace

ExecSettings FFmpegSettings(bool videoOutput) {
  ExecSettings settings;
  if (!videoOutput) settings.memoryLimit = kSoundMemoryLimit;
  return settings;
}

Error NothingEncodedError(bool video) {
  return video ? SentencedError("the file holds no picture", "ERR_NO_PICTURE")
               : SentencedError("the file holds no sound", "ERR_NO_SOUND");
}

Error RunFFmpegJob(const ContextPtr& ctx, FFmpegJob job, const ProgressCallback& progress) {
  RunReport report = runOnce(ctx, job, progress);
  const std::size_t at = bitrateIndex(job.args);
  if (report.error && report.inputOpened && !ctx->Done() && at != std::string::npos &&
      encoderRefused(report.error)) {
    const auto requested = ParseBitrate(job.args[at]);
    const auto nearest = requested ? nearestBitrate(ctx, job, at, *requested) : std::nullopt;
    if (nearest) {
      logger::Info("The audio encoder does not take %s with these settings; using %dk for %s",
                   job.args[at], static_cast<int>(*nearest / 1000), job.output);
      job.args[at] = std::to_string(*nearest / 1000) + "k";
      report = runOnce(ctx, job, progress);
    }
  }
  std::error_code ec;
  if (report.holdsNothing) {
    std::filesystem::remove(job.output, ec);
    return Error::Wrap(job.failurePrefix, NothingEncodedError(job.videoOutput));
  }
  if (!report.error) return {};
  std::filesystem::remove(job.output, ec);
  // Only an FFmpeg that ran and gave up is explained; a cancellation, a time-out or a failed
  // start keeps the runner's text.
  if (ctx->Done() || report.error.text().rfind("command failed: exit status", 0) != 0) {
    return Error::Wrap(job.failurePrefix, report.error);
  }
  return explain(job, report);
}

Error FFmpegMissing() {
  return Error::App(codes::kFFmpegNotInstalled, {{"url", kFFmpegDownloadURL}});
}

Error ConvertWithFFmpeg(const ContextPtr& ctx, const std::string& input,
                        const std::string& output, const std::string& target,
                        std::chrono::seconds timeout, const FFmpegConvertTexts& texts,
                        const FFmpegArgsBuilder& buildArgs, const ProgressCallback& progress) {
  if (Error err = ctx->Err()) return err;
  progress(10, "Validating FFmpeg installation");
  if (!IsInstalled(FFmpegTool())) return FFmpegMissing();
  progress(20, texts.preparing);
  if (Error err = EnsureDir(output)) return err;
  auto args = buildArgs();
  if (!args.ok()) return Error::Wrap(texts.failurePrefix, args.error());
  progress(40, texts.starting + UpperCase(target));
  FFmpegJob job;
  job.args = std::move(*args);
  job.output = output;
  job.sourceFormat = GetFileFormat(input);
  job.timeout = timeout;
  job.failurePrefix = texts.failurePrefix;
  job.progressMessage = texts.progressMessage;
  job.noAudioText = texts.noAudioText;
  job.videoOutput = texts.videoOutput;
  if (Error err = RunFFmpegJob(ctx, std::move(job), progress)) return err;
  progress(100, texts.done);
  return {};
}

}  // namespace transmuto
