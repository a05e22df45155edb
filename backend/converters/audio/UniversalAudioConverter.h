#pragma once

#include <chrono>

#include "backend/converters/Converter.h"

namespace transmuto {

// Audio between MP3, AAC, FLAC, OGG Vorbis, Opus, M4A and WAV through FFmpeg, with a bitrate for
// the lossy targets and a sample rate.
class UniversalAudioConverter : public BaseConverter {
 public:
  UniversalAudioConverter()
      : BaseConverter("Universal Audio Converter", "audio", "mdi-music-note") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override;
  Error Validate(const std::string& input, const std::string& target) const override;
  std::chrono::seconds TimeLimit() const override { return kTimeLimit; }
  std::string RequiredTool(const std::string&, const std::string&) const override {
    return "ffmpeg";
  }

  // FFmpeg's arguments for one file (the program not included).
  ErrorOr<std::vector<std::string>> BuildArgs(const std::string& input, const std::string& output,
                                              const std::string& target,
                                              const Options& options) const;

  static constexpr std::chrono::seconds kTimeLimit{600};
};

// The audio formats, in their fixed order.
const std::vector<std::string>& AudioFormats();

}  // namespace transmuto
