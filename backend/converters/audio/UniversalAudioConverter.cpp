#include "backend/converters/audio/UniversalAudioConverter.h"

#include <algorithm>
#include <map>

#include "backend/converters/audio/FFmpegArgs.h"
#include "backend/converters/audio/FFmpegJob.h"
#include "backend/converters/audio/FFmpegMetadata.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

const std::vector<std::string> kOpusRates = {"8000", "12000", "16000", "24000", "48000"};

ConversionOption selectOption(const std::string& key, const std::string& name,
                              const std::string& def, const std::vector<std::string>& values,
                              const std::string& label_prefix) {
  ConversionOption o = MakeOption(key, "select", name, def);
  for (const auto& v : values) o.options.push_back(SelectOption{v, label_prefix + v});
  return o;
}

}  // namespace

const std::vector<std::string>& AudioFormats() {
  static const std::vector<std::string> kFormats = {"mp3",  "aac", "flac", "ogg",
                                                    "opus", "m4a", "wav"};
  return kFormats;
}

std::string AudioCodecFor(const std::string& target) {
  static const std::map<std::string, std::string> kCodecs = {
      {"mp3", "libmp3lame"}, {"aac", "aac"}, {"flac", "flac"},     {"ogg", "libvorbis"},
      {"opus", "libopus"},   {"m4a", "aac"}, {"wav", "pcm_s16le"},
  };
  auto it = kCodecs.find(target);
  return it == kCodecs.end() ? std::string() : it->second;
}

bool IsLossyAudio(const std::string& target) {
  return target == "mp3" || target == "aac" || target == "ogg" || target == "opus" ||
         target == "m4a";
}

std::string OpusRate(const std::string& rate) {
  return std::find(kOpusRates.begin(), kOpusRates.end(), rate) != kOpusRates.end() ? rate : "48000";
}

std::vector<ConversionOption> AudioOptions(const std::string& target, bool lossy,
                                           const std::string& bitrate_name) {
  std::vector<ConversionOption> options;
  if (lossy) {
    options.push_back(selectOption("bitrate", bitrate_name, target == "opus" ? "128k" : "192k",
                                   {"128k", "192k", "256k", "320k"}, "bitrate."));
  }
  if (target == "opus") {
    options.push_back(selectOption("sampleRate", "sampleRate", "48000", kOpusRates, "sampleRate."));
  } else {
    options.push_back(selectOption("sampleRate", "sampleRate", "44100", {"22050", "44100", "48000"},
                                   "sampleRate."));
  }
  return options;
}

std::vector<std::string> UniversalAudioConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  for (const auto& from : AudioFormats()) {
    for (const auto& to : AudioFormats()) {
      if (from != to) pairs.push_back(from + "->" + to);
    }
  }
  return pairs;
}

std::vector<ConversionOption> UniversalAudioConverter::GetOptions(const std::string&,
                                                                  const std::string& to) const {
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
  const std::string bitrate = OptionString(options, "bitrate", "192k");
  std::string rate = OptionString(options, "sampleRate", "44100");
  if (target == "opus") rate = OpusRate(rate);
  auto args = FFmpegInputArgs(GetFileFormat(input), input);
  if (!args.ok()) return args.error();
  // Cover art only where the target holds it, and never as a video track.
  for (auto& a : FFmpegSoundMetadataArgs(target, MetadataModeFrom(options)))
    args->push_back(std::move(a));
  if (const std::string codec = AudioCodecFor(target); !codec.empty()) {
    args->insert(args->end(), {"-codec:a", codec});
  }
  if (IsLossyAudio(target)) args->insert(args->end(), {"-b:a", bitrate});
  args->insert(args->end(), {"-ar", rate});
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
