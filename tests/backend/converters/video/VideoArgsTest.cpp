/*
 * Pins the exact FFmpeg argument vectors that UniversalVideoConverter and VideoToAudioConverter
 * build for each target and set of options, along with their pair lists, option descriptors and
 * time limits. No FFmpeg process runs; BuildArgs output is compared element by element. Each
 * expected vector is put together from a fixed start and end (withEnds), a per-case middle, and
 * the metadata arguments from a shared support helper. That way each case lists only what differs
 * from the others. The refusal test checks that resolution text that isn't purely numeric never
 * reaches a filter graph.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/converters/video/UniversalVideoConverter.h"
#include "backend/converters/video/VideoToAudioConverter.h"
#include "tests/support/MetadataArgs.h"

namespace transmuto {
namespace {

using Args = std::vector<std::string>;

// Every vector starts with -nostdin, a protocol whitelist of only "file", a forced demuxer and a
// "file:"-prefixed input, and ends with -y and the "file:"-prefixed output. The cases show the
// demuxer follows the extension: .mkv and .webm use matroska, .mp4 and .mov use mov.
Args withEnds(const std::string& demuxer, const std::string& input, const Args& middle,
              const std::string& output) {
  Args a = {"-nostdin", "-protocol_whitelist", "file", "-f", demuxer, "-i", "file:" + input};
  a.insert(a.end(), middle.begin(), middle.end());
  a.insert(a.end(), {"-y", "file:" + output});
  return a;
}

// The expected metadata flags come from the same helper the other argument tests use, and they are
// always appended after the codec and filter middle.
Args tagArgs(const nlohmann::json& options) { return testing::ExpectedMetadataArgs(options); }

// Takes a by value, so the caller's vector is left as it was.
Args cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fixed 10 fps and a width slot. A height of -1 keeps the aspect ratio, and the palette is
// generated and applied in one graph by splitting the stream.
const char kGifFilter[] =
    "fps=10,scale=%s:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse";
// Crops each side down to an even size, for example 161x121 to 160x120. The conversion test shows
// this on an odd-sized GIF.
const char kEven[] = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

// Replaces the single "%s"; gifFilter("854") gives "fps=10,scale=854:-1:...".
std::string gifFilter(const std::string& width) {
  std::string f = kGifFilter;
  return f.replace(f.find("%s"), 2, width);
}

// Scales to the largest size that fits inside w by h while keeping the aspect ratio, rounded to
// multiples of 2. The conversion test shows 160x120 into an 854x480 box becoming 640x480.
std::string box(const std::string& w, const std::string& h) {
  return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease:force_divisible_by=2";
}

// The cases show the CRF per quality: low 28, medium or absent 23, high 20, ultra 18. A non-string
// quality such as 7 falls back to 23. Only mp4 adds "-preset medium", and mp4 and mov add
// faststart. A resolution box replaces the even crop. GIF ignores quality and uses width 480 when
// no resolution is given. WebM uses VP9 with libopus instead of libx264 with AAC.
TEST(UniversalVideoConverter, ArgumentsPerTarget) {
  const Args vp9 = {"-c:v",    "libvpx-vp9", "-crf",      "23",       "-b:v",      "0",
                    "-row-mt", "1",          "-deadline", "realtime", "-cpu-used", "4"};
  const struct {
    const char* input;
    const char* demuxer;
    const char* target;
    const char* options;
    Args middle;
  } cases[] = {
      {"/v/a.mkv",
       "matroska",
       "mp4",
       R"({"quality":"high","resolution":"1280x720"})",
       {"-c:v", "libx264", "-crf", "20", "-preset", "medium", "-movflags", "faststart", "-pix_fmt",
        "yuv420p", "-vf", box("1280", "720"), "-c:a", "aac"}},
      {"/v/a.mp4", "mov", "webm", R"({})", cat(vp9, {"-c:a", "libopus"})},
      {"/v/a.mp4",
       "mov",
       "gif",
       R"({"resolution":"854x480","quality":"ultra"})",
       {"-vf", gifFilter("854")}},
      {"/v/a.mp4", "mov", "gif", R"({})", {"-vf", gifFilter("480")}},
      {"/v/a.webm", "matroska", "gif", R"({"resolution":"1920x1080"})", {"-vf", gifFilter("1920")}},
      {"/v/a.gif",
       "gif",
       "mp4",
       R"({})",
       {"-c:v", "libx264", "-crf", "23", "-preset", "medium", "-movflags", "faststart", "-pix_fmt",
        "yuv420p", "-vf", kEven, "-c:a", "aac"}},
      {"/v/a.avi",
       "avi",
       "mov",
       R"({"quality":"low"})",
       {"-c:v", "libx264", "-crf", "28", "-movflags", "faststart", "-pix_fmt", "yuv420p", "-vf",
        kEven, "-c:a", "aac"}},
      {"/v/a.flv",
       "flv",
       "avi",
       R"({"quality":"ultra","resolution":"854x480"})",
       {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-vf", box("854", "480"), "-c:a",
        "aac"}},
      {"/v/a.mov",
       "mov",
       "mkv",
       R"({"quality":7})",
       {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "-vf", kEven, "-c:a", "aac"}},
      {"/v/a.mp4",
       "mov",
       "flv",
       R"({"quality":"best"})",
       {"-c:v", "libx264", "-crf", "", "-pix_fmt", "yuv420p", "-vf", kEven, "-c:a", "aac"}},
      {"/v/a.mkv", "matroska", "webm", R"({"resolution":"1920x1080"})",
       cat(vp9, {"-vf", box("1920", "1080"), "-c:a", "libopus"})},
      {"/v/a.mov",
       "mov",
       "mkv",
       R"({"metadata":"removeAll"})",
       {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "-vf", kEven, "-c:a", "aac"}},
      {"/v/a.mov",
       "mov",
       "mp4",
       R"({"metadata":"removeLocation"})",
       {"-c:v", "libx264", "-crf", "23", "-preset", "medium", "-movflags", "faststart", "-pix_fmt",
        "yuv420p", "-vf", kEven, "-c:a", "aac"}},
  };
  UniversalVideoConverter conv;
  for (const auto& c : cases) {
    const std::string out = std::string("/o/x.") + c.target;
    const auto options = nlohmann::json::parse(c.options);
    auto args = conv.BuildArgs(c.input, out, c.target, options);
    // gtest evaluates the streamed message only when the assertion fails, so args.error() is read
    // only for a failed result.
    ASSERT_TRUE(args.ok()) << c.input << " " << c.target << ": " << args.error().text();
    EXPECT_EQ(*args, withEnds(c.demuxer, c.input, cat(c.middle, tagArgs(options)), out))
        << c.input << " -> " << c.target << " " << c.options;
  }
}

// Each refused value must fail with an error naming the whole text. The list covers extra filter
// text after a comma, a colon separator, a missing width or height, and an oversized width, for
// both the box rule and the GIF rule.
TEST(UniversalVideoConverter, ResolutionTextNeverReachesTheFilterGraph) {
  UniversalVideoConverter conv;
  static const struct {
    const char* target;
    const char* resolution;
  } refused[] = {
      {"mp4", "1280x720,movie=/etc/passwd"},
      {"mp4", "1280:720"},
      {"webm", "x720"},
      {"mkv", "1280x"},
      {"mp4", "999999x1"},
      {"gif", "movie=/etc/passwd"},
      {"gif", "1280:720"},
      {"gif", "x720"},
      {"gif", "999999x1"},
  };
  for (const auto& c : refused) {
    auto args = conv.BuildArgs("/v/a.mkv", "/o/x.mp4", c.target, {{"resolution", c.resolution}});
    ASSERT_FALSE(args.ok()) << c.resolution << " " << c.target;
    EXPECT_EQ(args.error().text(), std::string("invalid resolution: ") + c.resolution);
  }
  // The GIF rule takes only the digits before the first "x".
  for (const char* z : {"640", "640x", "640x480,movie=/etc/passwd"}) {
    auto gif = conv.BuildArgs("/v/a.mkv", "/o/x.gif", "gif", {{"resolution", z}});
    ASSERT_TRUE(gif.ok()) << z;
    // Index 8 is the filter string: seven elements of input prefix (up to "file:/v/a.mkv") come
    // first, then "-vf" at index 7.
    EXPECT_EQ((*gif)[8], gifFilter("640")) << z;
  }
}

// 42 pairs, with mp4->avi first, mp4->gif at index 5 and gif->flv last. The gif->mp4 options are
// three selects, quality, resolution and metadata, serialized in that order with defaults medium,
// original and keep.
TEST(UniversalVideoConverter, PairsOptionsAndLimit) {
  UniversalVideoConverter conv;
  const auto pairs = conv.GetSupportedFormats();
  ASSERT_EQ(pairs.size(), 42u);
  EXPECT_EQ(pairs.front(), "mp4->avi");
  EXPECT_EQ(pairs[5], "mp4->gif");
  EXPECT_EQ(pairs.back(), "gif->flv");
  nlohmann::ordered_json got = nlohmann::ordered_json::array();
  for (const auto& o : conv.GetOptions("gif", "mp4")) got.push_back(o.ToJson());
  EXPECT_EQ(
      got.dump(),
      R"([{"key":"quality","type":"select","labelKey":"option.videoQuality.label","descKey":"option.videoQuality.desc","defaultValue":"medium","required":false,"options":[{"value":"low","labelKey":"quality.low"},{"value":"medium","labelKey":"quality.medium"},{"value":"high","labelKey":"quality.high"},{"value":"ultra","labelKey":"quality.ultra"}]},{"key":"resolution","type":"select","labelKey":"option.resolution.label","descKey":"option.resolution.desc","defaultValue":"original","required":false,"options":[{"value":"original","labelKey":"resolution.original"},{"value":"1920x1080","labelKey":"resolution.1080p"},{"value":"1280x720","labelKey":"resolution.720p"},{"value":"854x480","labelKey":"resolution.480p"}]},{"key":"metadata","type":"select","labelKey":"option.metadata.label","descKey":"option.metadata.desc","defaultValue":"keep","required":false,"options":[{"value":"keep","labelKey":"metadata.keep"},{"value":"removeLocation","labelKey":"metadata.removeLocation"},{"value":"removeAll","labelKey":"metadata.removeAll"}]}])");
  // The extraction converter's limit, checked below, is 600, so video conversion is allowed three
  // times as long.
  EXPECT_EQ(conv.TimeLimit().count(), 1800);
}

// Every extraction adds -vn and a codec for the target. flac and wav get no bitrate. Opus is
// forced to 48000 when 22050 is asked for but keeps 16000, so only some rates pass for opus. A
// non-string bitrate such as 128 falls back to 192k. The metadata option changes only the appended
// helper part.
TEST(VideoToAudioConverter, ArgumentsPerTarget) {
  static const struct {
    const char* input;
    const char* demuxer;
    const char* target;
    const char* options;
    Args middle;
  } cases[] = {
      {"/v/a.mp4", "mov", "wav", R"({})", {"-vn", "-codec:a", "pcm_s16le", "-ar", "44100"}},
      {"/v/a.mkv",
       "matroska",
       "mp3",
       R"({"bitrate":"320k","sampleRate":"48000"})",
       {"-vn", "-codec:a", "libmp3lame", "-b:a", "320k", "-ar", "48000"}},
      {"/v/a.webm",
       "matroska",
       "opus",
       R"({"sampleRate":"22050"})",
       {"-vn", "-codec:a", "libopus", "-b:a", "192k", "-ar", "48000"}},
      {"/v/a.avi",
       "avi",
       "opus",
       R"({"sampleRate":"16000","bitrate":"128k"})",
       {"-vn", "-codec:a", "libopus", "-b:a", "128k", "-ar", "16000"}},
      {"/v/a.flv",
       "flv",
       "aac",
       R"({"bitrate":128})",
       {"-vn", "-codec:a", "aac", "-b:a", "192k", "-ar", "44100"}},
      {"/v/a.mov",
       "mov",
       "flac",
       R"({"bitrate":"256k","sampleRate":"22050"})",
       {"-vn", "-codec:a", "flac", "-ar", "22050"}},
      {"/v/a.mp4",
       "mov",
       "ogg",
       R"({"bitrate":"256k"})",
       {"-vn", "-codec:a", "libvorbis", "-b:a", "256k", "-ar", "44100"}},
      {"/v/a.mov",
       "mov",
       "mp3",
       R"({"metadata":"removeLocation"})",
       {"-vn", "-codec:a", "libmp3lame", "-b:a", "192k", "-ar", "44100"}},
      {"/v/a.mkv", "matroska", "flac", R"({"metadata":"removeAll"})",
       {"-vn", "-codec:a", "flac", "-ar", "44100"}},
  };
  // One converter instance builds the argument lists for all the cases.
  VideoToAudioConverter conv;
  for (const auto& c : cases) {
    const std::string out = std::string("/o/x.") + c.target;
    const auto options = nlohmann::json::parse(c.options);
    auto args = conv.BuildArgs(c.input, out, c.target, options);
    ASSERT_TRUE(args.ok()) << c.input << " " << c.target;
    EXPECT_EQ(*args, withEnds(c.demuxer, c.input, cat(c.middle, tagArgs(options)), out))
        << c.input << " -> " << c.target << " " << c.options;
  }
}

// 36 pairs, with mp4->mp3 first, mp4->wav at index 2 and flv->opus last. Lossless targets have no
// bitrate option, and opus defaults to 128k and 48000.
TEST(VideoToAudioConverter, PairsOptionsAndLimit) {
  VideoToAudioConverter conv;
  const auto pairs = conv.GetSupportedFormats();
  ASSERT_EQ(pairs.size(), 36u);
  EXPECT_EQ(pairs.front(), "mp4->mp3");
  EXPECT_EQ(pairs[2], "mp4->wav");
  EXPECT_EQ(pairs.back(), "flv->opus");
  static const struct {
    const char* target;
    const char* keys;  // key:labelKey:default, ...
  } cases[] = {
      {"mp3",
       "bitrate:option.audioBitrate.label:192k,sampleRate:option.sampleRate.label:44100,"
       "metadata:option.metadata.label:keep"},
      {"opus",
       "bitrate:option.audioBitrate.label:128k,sampleRate:option.sampleRate.label:48000,"
       "metadata:option.metadata.label:keep"},
      {"aac",
       "bitrate:option.audioBitrate.label:192k,sampleRate:option.sampleRate.label:44100,"
       "metadata:option.metadata.label:keep"},
      {"ogg",
       "bitrate:option.audioBitrate.label:192k,sampleRate:option.sampleRate.label:44100,"
       "metadata:option.metadata.label:keep"},
      {"flac", "sampleRate:option.sampleRate.label:44100,metadata:option.metadata.label:keep"},
      {"wav", "sampleRate:option.sampleRate.label:44100,metadata:option.metadata.label:keep"},
  };
  for (const auto& c : cases) {
    std::string got;
    for (const auto& o : conv.GetOptions("mp4", c.target)) {
      if (!got.empty()) got += ",";
      // get<std::string> throws for a non-string default, so this loop also requires every default
      // value to be a string.
      got += o.key + ":" + o.label_key + ":" + o.default_value.get<std::string>();
      // The description key is the label key with its final five characters ("label") replaced by
      // "desc". For example, "option.sampleRate.label" becomes "option.sampleRate.desc".
      EXPECT_EQ(o.desc_key, o.label_key.substr(0, o.label_key.size() - 5) + "desc") << c.target;
    }
    EXPECT_EQ(got, c.keys) << c.target;
  }
  // The sample-rate select for opus offers five choices.
  EXPECT_EQ(conv.GetOptions("mp4", "opus")[1].options.size(), 5u);
  EXPECT_EQ(conv.TimeLimit().count(), 600);
}

}  // namespace
}  // namespace transmuto
