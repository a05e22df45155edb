/*
 * Maps target format names to FFmpeg audio arguments and to the options a user is offered for
 * them. AudioOptions offers the keys "bitrate" and "sampleRate", and AudioEncodeArgs reads the
 * same keys into "-b:a" and "-ar". A target with no known encoder gets no "-codec:a", but still
 * gets a sample rate.
 */
#include "backend/converters/ffmpeg/AudioEncoding.h"

#include <algorithm>
#include <map>

namespace transmuto {

namespace {

// Shared by the offered choices and by OpusRate, so the two agree.
const std::vector<std::string> kOpusRates = {"8000", "12000", "16000", "24000", "48000"};

// Labels each value as prefix plus value, for example "bitrate.192k".
ConversionOption selectOption(const std::string& key, const std::string& name,
                              const std::string& def, const std::vector<std::string>& values,
                              const std::string& label_prefix) {
  ConversionOption o = MakeOption(key, "select", name, def);
  for (const auto& v : values) o.options.push_back(SelectOption{v, label_prefix + v});
  return o;
}

}  // namespace

std::string AudioCodecFor(const std::string& target) {
  static const std::map<std::string, std::string> kCodecs = {
      {"mp3", "libmp3lame"}, {"aac", "aac"}, {"flac", "flac"},     {"ogg", "libvorbis"},
      {"opus", "libopus"},   {"m4a", "aac"}, {"wav", "pcm_s16le"},
  };
  auto it = kCodecs.find(target);
  // "m4a" and "aac" share the aac encoder; unknown targets give an empty string.
  return it == kCodecs.end() ? std::string() : it->second;
}

bool IsLossyAudio(const std::string& target) {
  return target == "mp3" || target == "aac" || target == "ogg" || target == "opus" ||
         target == "m4a";
}

std::string OpusRate(const std::string& rate) {
  // "24000" is kept as is, while "44100" becomes "48000".
  return std::find(kOpusRates.begin(), kOpusRates.end(), rate) != kOpusRates.end() ? rate : "48000";
}

std::vector<ConversionOption> AudioOptions(const std::string& target, bool lossy,
                                           const std::string& bitrate_name) {
  std::vector<ConversionOption> options;
  if (lossy) {
    // The default is 128k for opus and 192k for the other lossy targets.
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

std::vector<std::string> AudioEncodeArgs(const std::string& target, const Options& options) {
  std::vector<std::string> args;
  if (const std::string codec = AudioCodecFor(target); !codec.empty()) {
    args.insert(args.end(), {"-codec:a", codec});
  }
  if (IsLossyAudio(target)) {
    args.insert(args.end(), {"-b:a", OptionString(options, "bitrate", "192k")});
  }
  const std::string rate = OptionString(options, "sampleRate", "44100");
  // An unset rate falls back to "44100", which for opus OpusRate turns into "48000".
  args.insert(args.end(), {"-ar", target == "opus" ? OpusRate(rate) : rate});
  return args;
}

}  // namespace transmuto
