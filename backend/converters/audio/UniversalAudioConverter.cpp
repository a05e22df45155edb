/*
 * Converts audio between the seven formats of AudioFormats by running FFmpeg. GetSupportedFormats
 * and GetOptions describe what is offered, and Validate checks that FFmpeg is installed and that
 * the input passes ValidateFile. Convert hands ConvertWithFFmpeg a callback that builds the
 * argument list through BuildArgs, along with fixed status texts and the 600-second limit.
 */
#include "backend/converters/audio/UniversalAudioConverter.h"

#include "backend/converters/ffmpeg/AudioEncoding.h"
#include "backend/converters/ffmpeg/FFmpegArgs.h"
#include "backend/converters/ffmpeg/FFmpegJob.h"
#include "backend/converters/ffmpeg/FFmpegMetadata.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

const std::vector<std::string>& AudioFormats() {
  // A function-local static, built on the first call and then shared by reference; its order fixes
  // the order of the pairs below.
  static const std::vector<std::string> kFormats = {"mp3",  "aac", "flac", "ogg",
                                                    "opus", "m4a", "wav"};
  return kFormats;
}

std::vector<std::string> UniversalAudioConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  // Every ordered pair of different formats, grouped by source: 7 formats give 7 × 6 = 42 pairs,
  // the first being "mp3->aac".
  for (const auto& from : AudioFormats()) {
    for (const auto& to : AudioFormats()) {
      if (from != to) pairs.push_back(from + "->" + to);
    }
  }
  return pairs;
}

std::vector<ConversionOption> UniversalAudioConverter::GetOptions(const std::string&,
                                                                  const std::string& to) const {
  // Whether the target is lossy goes to AudioOptions under the key "bitrate"; the metadata choice
  // is added for every target.
  auto options = AudioOptions(to, IsLossyAudio(to), "bitrate");
  options.push_back(MetadataOption());
  return options;
}

Error UniversalAudioConverter::Validate(const std::string& input, const std::string&) const {
  if (!IsInstalled(FFmpegTool())) return FFmpegMissing();
  return ValidateFile(input);
}

ErrorOr<std::vector<std::string>> UniversalAudioConverter::BuildArgs(const std::string& input,
                                                                     const std::string& output,
                                                                     const std::string& target,
                                                                     const Options& options) const {
  // Arguments follow FFmpeg's order: input, then metadata handling, then encoding, then the output
  // last. A failure to form the input arguments returns before anything else is built.
  auto args = FFmpegInputArgs(GetFileFormat(input), input);
  if (!args.ok()) return args.error();
  // Cover art only where the target holds it, and never as a video track.
  for (auto& a : FFmpegSoundMetadataArgs(target, MetadataModeFrom(options)))
    args->push_back(std::move(a));
  for (auto& a : AudioEncodeArgs(target, options)) args->push_back(std::move(a));
  for (auto& a : FFmpegOutputArgs(output)) args->push_back(std::move(a));
  return args;
}

Error UniversalAudioConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                       const std::string& output, const std::string& target,
                                       const Options& options, const ProgressCallback& progress) const {
  static constexpr FFmpegConvertTexts kTexts{
      "Preparing conversion", "Converting to ", "FFmpeg conversion failed", "Converting audio",
      "the file has no sound track", "Conversion completed"};
  return ConvertWithFFmpeg(
      ctx, input, output, target, kTimeLimit, kTexts,
      [&] { return BuildArgs(input, output, target, options); }, progress);
}

}  // namespace transmuto
