#pragma once

#include <string>
#include <vector>

#include "backend/converters/Converter.h"

namespace transmuto {

// How sound is encoded through FFmpeg, shared by the audio pairs and by sound taken from a video:
// the encoder per target, which targets take a bitrate, and the options offered for them.

// FFmpeg's audio encoder for a target ("libmp3lame" for "mp3"); empty when there is none.
std::string AudioCodecFor(const std::string& target);
// The targets that take a bitrate.
bool IsLossyAudio(const std::string& target);
// The sample rate that Opus can take: `rate` when it is one of Opus's rates, else "48000".
std::string OpusRate(const std::string& rate);
// The bitrate and sample-rate options offered for `target`; `bitrate_name` names their message
// keys ("bitrate" or "audioBitrate").
std::vector<ConversionOption> AudioOptions(const std::string& target, bool lossy,
                                           const std::string& bitrate_name);

// FFmpeg's encoding arguments for `target` from the options "bitrate" and "sampleRate": the
// encoder, the bitrate when the target is lossy, and the sample rate (for Opus, one of its own).
std::vector<std::string> AudioEncodeArgs(const std::string& target, const Options& options);

}  // namespace transmuto
