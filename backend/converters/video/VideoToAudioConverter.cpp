/*
 * Offers the sound track of six video formats as six audio formats and extracts it through FFmpeg.
 * Validate checks that FFmpeg is installed and the file is usable, GetOptions offers the target's
 * audio encoding choices plus the metadata choice, and Convert hands ConvertWithFFmpeg a callback
 * into BuildArgs. BuildArgs puts the input arguments first, then drops the video, then adds the
 * encoder, tag and output arguments.
 */
#include "backend/converters/video/VideoToAudioConverter.h"

#include "backend/converters/ffmpeg/AudioEncoding.h"
#include "backend/converters/ffmpeg/FFmpegArgs.h"
#include "backend/converters/ffmpeg/FFmpegJob.h"
#include "backend/converters/ffmpeg/FFmpegMetadata.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// GIF is not a source: it has no sound track to extract.
const std::vector<std::string> kSources = {"mp4", "avi", "mkv", "mov", "webm", "flv"};
const std::vector<std::string> kTargets = {"mp3", "aac", "wav", "flac", "ogg", "opus"};

}  // namespace

std::vector<std::string> VideoToAudioConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  for (const auto& from : kSources) {
    // No pair needs skipping because the two lists share no format: 6 × 6 gives 36 pairs.
    for (const auto& to : kTargets) pairs.push_back(from + "->" + to);
  }
  return pairs;
}

std::vector<ConversionOption> VideoToAudioConverter::GetOptions(const std::string&,
                                                                const std::string& to) const {
  // Whether the target is lossy is passed along with it, so the audio choices can differ between,
  // say, MP3 and FLAC.
  auto options = AudioOptions(to, IsLossyAudio(to), "audioBitrate");
  options.push_back(MetadataOption());
  return options;
}

Error VideoToAudioConverter::Validate(const std::string& input, const std::string&) const {
  if (!IsInstalled(FFmpegTool())) return FFmpegMissing();
  return ValidateFile(input);
}

ErrorOr<std::vector<std::string>> VideoToAudioConverter::BuildArgs(const std::string& input,
                                                                   const std::string& output,
                                                                   const std::string& target,
                                                                   const Options& options) const {
  // The input arguments depend on the input's format; their error is returned before any other
  // argument is built.
  auto args = FFmpegInputArgs(GetFileFormat(input), input);
  if (!args.ok()) return args.error();
  // -vn comes after the input, so it applies to the output and no video stream is written.
  args->push_back("-vn");
  for (auto& a : AudioEncodeArgs(target, options)) args->push_back(std::move(a));
  // The video's tags and chapters; its pictures stay behind (-vn), a cover included.
  for (auto& a : FFmpegTagArgs(MetadataModeFrom(options))) args->push_back(std::move(a));
  // The output arguments go last, since FFmpeg applies options to the file named after them.
  for (auto& a : FFmpegOutputArgs(output)) args->push_back(std::move(a));
  return args;
}

Error VideoToAudioConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                     const std::string& output, const std::string& target,
                                     const Options& options, const ProgressCallback& progress) const {
  // Unlike the video converter's set, the fifth text is filled in, naming a video without a sound
  // track.
  static constexpr FFmpegConvertTexts kTexts{
      "Preparing audio extraction", "Extracting audio as ", "FFmpeg audio extraction failed",
      "Extracting audio", "the video has no sound track", "Audio extraction completed"};
  // The callback captures the arguments by reference and builds FFmpeg's arguments when
  // ConvertWithFFmpeg calls it.
  return ConvertWithFFmpeg(
      ctx, input, output, target, kTimeLimit, kTexts,
      [&] { return BuildArgs(input, output, target, options); }, progress);
}

}  // namespace transmuto
