#pragma once

#include <chrono>

#include "backend/converters/Converter.h"

namespace transmuto {

// Video between MP4, AVI, MKV, MOV, WebM, FLV and animated GIF through FFmpeg, with a quality
// (the encoder's constant rate factor) and a resolution box the picture is fitted into.
class UniversalVideoConverter : public BaseConverter {
 public:
  UniversalVideoConverter()
      : BaseConverter("Universal Video Converter", "video", "mdi-video-box") {}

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

  // FFmpeg's arguments for one file (the program not included). Error for a resolution that is
  // not "original" or WIDTHxHEIGHT.
  ErrorOr<std::vector<std::string>> BuildArgs(const std::string& input, const std::string& output,
                                              const std::string& target,
                                              const Options& options) const;

  static constexpr std::chrono::seconds kTimeLimit{1800};
};

// The video formats, in their fixed order.
const std::vector<std::string>& VideoFormats();
// The constant rate factor of a quality ("medium" gives "23"); empty for an unknown quality.
std::string RateFactorFor(const std::string& quality);
// The video encoder arguments of a target with rate factor `crf`; none for "gif".
std::vector<std::string> VideoCodecArgs(const std::string& target, const std::string& crf);

}  // namespace transmuto
