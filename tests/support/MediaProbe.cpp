/*
 * Test helpers around the FFmpeg tools and /proc. MakeClip runs ffmpeg with all output discarded
 * and reports only whether it exited with 0. ProbeMedia parses ffprobe's JSON and keeps the
 * container plus the first audio and the first video stream. ProcessWithArgumentRuns scans the
 * command line of every process.
 */
#include "tests/support/MediaProbe.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace transmuto::testing {

bool MakeClip(const std::string& args) {
  const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

MediaInfo ProbeMedia(const std::string& path) {
  MediaInfo info;
  const std::string cmd =
      "ffprobe -v error -show_format -show_streams -of json '" + path + "' 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return info;
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // A failed ffprobe leaves info.ok false and every other field at its default.
  if (pclose(p) != 0) return info;
  // Parses without exceptions: malformed output yields a discarded value and an empty MediaInfo
  // instead of throwing.
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.contains("format")) return info;
  info.ok = true;
  info.format = j["format"].value("format_name", "");
  // ffprobe reports the duration and sample_rate as strings, so they are converted with atof and
  // atoi. A missing value falls back to "0".
  info.duration = std::atof(j["format"].value("duration", "0").c_str());
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    const std::string type = s.value("codec_type", "");
    // The emptiness check keeps only the first stream of each kind; for example, a second audio
    // track is ignored.
    if (type == "audio" && info.audioCodec.empty()) {
      info.audioCodec = s.value("codec_name", "");
      info.channels = s.value("channels", 0);
      info.sampleRate = std::atoi(s.value("sample_rate", "0").c_str());
    } else if (type == "video" && info.videoCodec.empty()) {
      info.videoCodec = s.value("codec_name", "");
      info.width = s.value("width", 0);
      info.height = s.value("height", 0);
      info.pixFmt = s.value("pix_fmt", "");
    }
  }
  return info;
}

bool ProcessWithArgumentRuns(const std::string& needle) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream cmdline_stream;
    // Entries that are not processes, or whose process has ended, have no readable cmdline and are
    // skipped.
    if (!in || !(cmdline_stream << in.rdbuf())) continue;
    const std::string cmdline = cmdline_stream.str();
    // The arguments in cmdline are separated by NUL bytes, so a needle without a NUL can only
    // match inside a single argument.
    if (cmdline.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace transmuto::testing
