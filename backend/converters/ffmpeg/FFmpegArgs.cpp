/*
 * Builds the shared pieces of FFmpeg command lines. FFmpegInputArgs looks up the source format's
 * demuxer with DemuxerFor and prefixes the input path with FFmpegPath, and FFmpegOutputArgs does
 * the same for the output. ParseBitrate and UpperCase are small text helpers used with them.
 */
#include "backend/converters/ffmpeg/FFmpegArgs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace transmuto {

std::string DemuxerFor(const std::string& format) {
  // One demuxer per container; the MP4 family and the Matroska family share theirs.
  static const std::map<std::string, std::string> kDemuxers = {
      {"mp3", "mp3"},       {"aac", "aac"}, {"flac", "flac"}, {"ogg", "ogg"}, {"opus", "ogg"},
      {"m4a", "mov"},       {"wav", "wav"}, {"mp4", "mov"},   {"mov", "mov"}, {"mkv", "matroska"},
      {"webm", "matroska"}, {"avi", "avi"}, {"flv", "flv"},   {"gif", "gif"},
  };
  auto it = kDemuxers.find(format);
  // An unlisted format, including one in upper case such as "MP3", yields the empty string.
  return it == kDemuxers.end() ? std::string() : it->second;
}

std::string FFmpegPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // If the absolute path cannot be made, the path as given is still normalized and prefixed.
  if (ec) abs = path;
  // Lexical normalization folds "." and ".." without touching the disk: "a/../b.mp3" run from /tmp
  // becomes "file:/tmp/b.mp3".
  return "file:" + abs.lexically_normal().string();
}

ErrorOr<std::vector<std::string>> FFmpegInputArgs(const std::string& source,
                                                  const std::string& input) {
  const std::string demuxer = DemuxerFor(source);
  // Refusing here means no command is ever built for a format whose demuxer cannot be forced.
  if (demuxer.empty()) return Error::Make("unsupported input format: " + source);
  return std::vector<std::string>{"-nostdin", "-protocol_whitelist", "file", "-f", demuxer,
                                  "-i",       FFmpegPath(input)};
}

std::vector<std::string> FFmpegOutputArgs(const std::string& output) {
  return {"-y", FFmpegPath(output)};
}

std::optional<long> ParseBitrate(const std::string& text) {
  std::string digits = text;
  long scale = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
    digits.pop_back();
    scale = 1000;
  }
  // "192k" leaves digits "192" and scale 1000, giving 192000; "", a bare "k", "1.5k" and more than
  // seven digits give nothing.
  if (digits.empty() || digits.size() > 7 ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stol(digits) * scale;
}

std::string UpperCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace transmuto
