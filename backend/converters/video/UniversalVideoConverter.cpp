#include "backend/converters/video/UniversalVideoConverter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "backend/converters/ffmpeg/FFmpegArgs.h"
#include "backend/converters/ffmpeg/FFmpegJob.h"
#include "backend/converters/ffmpeg/FFmpegMetadata.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "1280x720" as its two sides. Only digits reach FFmpeg's filter graph, so an option value can
// never add a filter of its own (one that opens other files, say).
std::optional<std::pair<std::string, std::string>> parseBox(const std::string& z) {
  const auto x = z.find('x');
  if (x == std::string::npos) return std::nullopt;
  std::string w = z.substr(0, x), h = z.substr(x + 1);
  if (!allDigits(w) || !allDigits(h)) return std::nullopt;
  return std::make_pair(w, h);
}

// The GIF width: 480 for "original", else the text before the first "x" (all of it when none).
std::optional<std::string> gifWidth(const std::string& z) {
  if (z == "original") return "480";
  std::string w = z.substr(0, z.find('x'));
  if (!allDigits(w)) return std::nullopt;
  return w;
}

bool isH264(const std::string& target) { return target != "gif" && target != "webm"; }

// The picture filter for a video target: fit into the box keeping the proportions, with even
// sides; for H.264 at the original size, drop an odd last row or column, which yuv420p needs.
std::string videoFilter(const std::string& target,
                        const std::optional<std::pair<std::string, std::string>>& box) {
  if (box) {
    return fmt::format("scale={}:{}:force_original_aspect_ratio=decrease:force_divisible_by=2",
                       box->first, box->second);
  }
  return isH264(target) ? "crop=trunc(iw/2)*2:trunc(ih/2)*2" : "";
}

}  // namespace

const std::vector<std::string>& VideoFormats() {
  static const std::vector<std::string> kFormats = {"mp4",  "avi", "mkv", "mov",
                                                    "webm", "flv", "gif"};
  return kFormats;
}

std::string RateFactorFor(const std::string& quality) {
  if (quality == "ultra") return "18";
  if (quality == "high") return "20";
  if (quality == "medium") return "23";
  if (quality == "low") return "28";
  return "";
}

std::vector<std::string> VideoCodecArgs(const std::string& target, const std::string& crf) {
  if (target == "gif") return {};
  if (target == "mp4") {
    return {"-c:v", "libx264", "-crf", crf, "-preset", "medium", "-movflags", "faststart"};
  }
  if (target == "mov") return {"-c:v", "libx264", "-crf", crf, "-movflags", "faststart"};
  if (target == "webm") {
    // Row multithreading and speed 4 of the "realtime" deadline. On a 1-minute 720p clip this
    // takes about a third of the CPU time of speed 5 of "good" (libvpx makes the same stream at
    // "good" speed 6) for a file 1% larger and an SSIM of 0.9984 against 0.9985, and so keeps
    // VP9 within three times the MP4 time. Realtime speeds 5, 6 and 8 are faster but give files
    // 13-22% larger; realtime speed 3 is slower than "good" 5.
    return {"-c:v",    "libvpx-vp9", "-crf",      crf,        "-b:v",      "0",
            "-row-mt", "1",          "-deadline", "realtime", "-cpu-used", "4"};
  }
  return {"-c:v", "libx264", "-crf", crf};
}

std::vector<std::string> UniversalVideoConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  for (const auto& from : VideoFormats()) {
    for (const auto& to : VideoFormats()) {
      if (from != to) pairs.push_back(from + "->" + to);
    }
  }
  return pairs;
}

std::vector<ConversionOption> UniversalVideoConverter::GetOptions(const std::string&,
                                                                  const std::string&) const {
  ConversionOption quality = MakeOption("quality", "select", "videoQuality", "medium");
  for (const char* q : {"low", "medium", "high", "ultra"}) {
    quality.options.push_back(SelectOption{q, std::string("quality.") + q});
  }
  ConversionOption resolution = MakeOption("resolution", "select", "resolution", "original");
  resolution.options = {SelectOption{"original", "resolution.original"},
                        SelectOption{"1920x1080", "resolution.1080p"},
                        SelectOption{"1280x720", "resolution.720p"},
                        SelectOption{"854x480", "resolution.480p"}};
  return {quality, resolution, MetadataOption()};
}

Error UniversalVideoConverter::Validate(const std::string& input, const std::string&) const {
  if (!IsInstalled(FFmpegTool())) return FFmpegMissing();
  return ValidateFile(input);
}

ErrorOr<std::vector<std::string>> UniversalVideoConverter::BuildArgs(const std::string& input,
                                                                     const std::string& output,
                                                                     const std::string& target,
                                                                     const Options& options) const {
  const std::string quality = OptionString(options, "quality", "medium");
  const std::string z = OptionString(options, "resolution", "original");
  auto args = FFmpegInputArgs(GetFileFormat(input), input);
  if (!args.ok()) return args.error();
  if (target == "gif") {
    const auto width = gifWidth(z);
    if (!width) return Error::Make("invalid resolution: " + z);
    args->insert(args->end(),
                 {"-vf", fmt::format("fps=10,scale={}:-1:flags=lanczos,split[s0][s1];[s0]"
                                     "palettegen[p];[s1][p]paletteuse",
                                     *width)});
  } else {
    const auto box = parseBox(z);
    if (z != "original" && !box) return Error::Make("invalid resolution: " + z);
    for (auto& a : VideoCodecArgs(target, RateFactorFor(quality))) args->push_back(std::move(a));
    // H.264 in 4:2:0, the one form every player and browser decodes (GIF input would otherwise
    // give 4:4:4).
    if (isH264(target)) args->insert(args->end(), {"-pix_fmt", "yuv420p"});
    const std::string filter = videoFilter(target, box);
    if (!filter.empty()) args->insert(args->end(), {"-vf", filter});
    args->insert(args->end(), {"-c:a", target == "webm" ? "libopus" : "aac"});
  }
  for (auto& a : FFmpegTagArgs(MetadataModeFrom(options))) args->push_back(std::move(a));
  for (auto& a : FFmpegOutputArgs(output)) args->push_back(std::move(a));
  return args;
}

Error UniversalVideoConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                       const std::string& output, const std::string& target,
                                       const Options& options, const ProgressCallback& progress) const {
  static constexpr FFmpegConvertTexts kTexts{
      "Preparing conversion", "Converting to ", "FFmpeg conversion failed", "Converting video", "",
      "Conversion completed", true};
  return ConvertWithFFmpeg(
      ctx, input, output, target, kTimeLimit, kTexts,
      [&] { return BuildArgs(input, output, target, options); }, progress);
}

}  // namespace transmuto
