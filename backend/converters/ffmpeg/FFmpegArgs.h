#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// Pieces of the FFmpeg command lines shared by the audio and video converters.

// Where the FFmpeg install hints send the user.
inline constexpr char kFFmpegDownloadURL[] = "https://ffmpeg.org/download.html";

// The FFmpeg demuxer that reads files of `format` ("mp3", "mkv", ...); empty when unknown.
std::string DemuxerFor(const std::string& format);

// "file:" and the absolute path: FFmpeg never reads it as an option ("-name") or as an address
// of another protocol ("http:..." or "concat:..." in a file name).
std::string FFmpegPath(const std::string& path);

// The start of every command: no console input, only the file protocol, the demuxer forced from
// the source format (so a playlist or concat script saved under a media extension is never
// followed), then the input. Error when the source format has no demuxer.
ErrorOr<std::vector<std::string>> FFmpegInputArgs(const std::string& source,
                                                  const std::string& input);

// "-y" and the output: overwrite the engine's temporary file.
std::vector<std::string> FFmpegOutputArgs(const std::string& output);

// A bitrate text such as "192k" in bits per second; nothing when it is not digits and an
// optional "k".
std::optional<long> ParseBitrate(const std::string& text);

std::string UpperCase(std::string s);

}  // namespace transmuto
