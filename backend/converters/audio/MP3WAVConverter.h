#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/converters/MetadataOption.h"

namespace transmuto {

// The two pairs between MP3 and WAV: "mp3->wav" is decoded in process (libmpg123) and streamed
// into a 16-bit stereo WAV file, so memory does not grow with the length; "wav->mp3" is encoded
// by FFmpeg. Stateless; any number of files may convert at once.
class MP3WAVConverter : public BaseConverter {
 public:
  MP3WAVConverter() : BaseConverter("MP3/WAV Converter", "audio", "mdi-music") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override { return {"mp3->wav", "wav->mp3"}; }
  Error Validate(const std::string& input, const std::string& target) const override;
  // FFmpeg's own limit for one file.
  std::chrono::seconds TimeLimit() const override { return std::chrono::seconds(600); }
  // MP3 is decoded in process; WAV is encoded to MP3 by FFmpeg.
  std::string RequiredTool(const std::string& from, const std::string&) const override {
    return from == "wav" ? "ffmpeg" : "";
  }
};

// The most audio bytes a WAV file can hold: its RIFF size field (file size minus 8) is 32 bits
// and counts the 36 header bytes after it.
inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// MP3 to WAV with the progress calls of the converter. `maxDataBytes` is lowered by tests only.
Error ConvertMP3ToWAV(const ContextPtr& ctx, const std::string& input, const std::string& output,
                      const ProgressCallback& progress,
                      std::uint64_t maxDataBytes = kMaxWavDataBytes);

// The FFmpeg arguments for WAV to MP3 (without the program name), tags kept or left out as
// `mode` says.
std::vector<std::string> WAVToMP3Args(const std::string& input, const std::string& output,
                                      const std::string& bitrate,
                                      MetadataMode mode = MetadataMode::kKeep);

}  // namespace transmuto
