#include "backend/converters/ffmpeg/FFmpegMetadata.h"

namespace transmuto {

namespace {

// The tags that say where a recording was made, as FFmpeg's demuxers name them: QuickTime and
// MP4 "©xyz" (also under its language), the QuickTime metadata key, and Matroska's LOCATION
// (FFmpeg matches keys without regard to case).
const char* const kLocationTags[] = {"location", "location-eng",
                                     "com.apple.quicktime.location.ISO6709"};

}  // namespace

bool HoldsCoverArt(const std::string& format) {
  return format == "mp3" || format == "m4a" || format == "flac";
}

std::vector<std::string> FFmpegTagArgs(MetadataMode mode) {
  if (mode == MetadataMode::kRemoveAll) {
    // "-map_metadata -1" alone stops only the file's own tags; the streams' go with ":s".
    return {"-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1"};
  }
  std::vector<std::string> args = {"-map_metadata", "0", "-map_chapters", "0"};
  if (mode == MetadataMode::kRemoveLocation) {
    // An empty value deletes the tag; ":s" does the same in every stream's tags.
    for (const char* tag : kLocationTags) {
      args.insert(args.end(),
                  {"-metadata", std::string(tag) + "=", "-metadata:s", std::string(tag) + "="});
    }
  }
  return args;
}

std::vector<std::string> FFmpegSoundMetadataArgs(const std::string& target, MetadataMode mode) {
  std::vector<std::string> args;
  if (mode != MetadataMode::kRemoveAll && HoldsCoverArt(target)) {
    args = {"-map", "0:a:0", "-map", "0:v:0?", "-c:v", "copy", "-disposition:v:0", "attached_pic"};
  } else {
    args = {"-vn"};
  }
  for (auto& a : FFmpegTagArgs(mode)) args.push_back(std::move(a));
  return args;
}

}  // namespace transmuto
