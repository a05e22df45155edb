#pragma once

#include <string>
#include <vector>

#include "backend/converters/MetadataOption.h"

namespace transmuto {

// The FFmpeg arguments that carry a file's tags, chapters and cover picture over to the output,
// or leave them out, as the "metadata" option asks.

// Whether files of `format` hold a cover picture (an attached picture stream): MP3 (ID3 APIC),
// M4A (covr) and FLAC (PICTURE block).
bool HoldsCoverArt(const std::string& format);

// Tags and chapters: copied from the input ("keep"), copied less every location tag
// ("removeLocation"), or none at all, per stream either ("removeAll").
std::vector<std::string> FFmpegTagArgs(MetadataMode mode);

// The streams and metadata of a sound file made from a sound file: its first sound track; its
// cover, copied as it is and marked as an attached picture, when the target holds one and the
// mode keeps metadata, else no picture at all (a cover must never become a video track, nor
// stop the encode of a target that takes no pictures); then the tag arguments.
std::vector<std::string> FFmpegSoundMetadataArgs(const std::string& target, MetadataMode mode);

}  // namespace transmuto
