#pragma once

#include <chrono>

#include "backend/converters/Converter.h"

namespace transmuto {

// The sound track of an MP4, AVI, MKV, MOV, WebM or FLV video as MP3, AAC, WAV, FLAC, OGG
// Vorbis or Opus, through FFmpeg.
class VideoToAudioConverter : public BaseConverter {
 public:
  VideoToAudioConverter()
      : BaseConverter("Video to Audio Extractor", "video", "mdi-music-note-plus") {}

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

}  // namespace transmuto
