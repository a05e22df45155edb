/*
 * Checks UniversalAudioConverter in two layers. First, the exact FFmpeg argument list BuildArgs
 * returns for each source, target and option set is compared with a list built here from head,
 * stream, tag and codec parts; the offered format pairs and option descriptions are compared as
 * JSON. Second, real conversions of a generated tone run with the installed FFmpeg and are read
 * back with ffprobe. The helpers restate the converter's argument order, so a change there must be
 * mirrored in head, streamArgs and the tail tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/converters/audio/UniversalAudioConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/MetadataArgs.h"

namespace transmuto {
namespace {

using Args = std::vector<std::string>;

// The demuxer is forced with -f, only the file protocol is allowed, and the input gets a "file:"
// prefix. The vectors are compared element by element, so the order here matters.
Args head(const std::string& demuxer, const std::string& input) {
  return {"-nostdin", "-protocol_whitelist", "file", "-f", demuxer, "-i", "file:" + input};
}

// Uses the shared helper, so the metadata expectations match the other converter tests.
Args tagArgs(const nlohmann::json& options) { return testing::ExpectedMetadataArgs(options); }

// The streams: MP3, M4A and FLAC keep the first sound track and the cover (copied, marked as a
// picture) unless all metadata goes; other targets take no picture at all.
Args streamArgs(const std::string& target, const nlohmann::json& options) {
  // Options that are null or not an object keep the cover mapping, as in the "null" table case. A
  // missing "metadata" key reads as "".
  const bool all = options.is_object() && options.value("metadata", "") == "removeAll";
  if (!all && (target == "mp3" || target == "m4a" || target == "flac")) {
    // The trailing "?" makes the picture mapping optional, so a source without a cover still
    // converts.
    return {"-map", "0:a:0", "-map", "0:v:0?", "-c:v", "copy", "-disposition:v:0", "attached_pic"};
  }
  return {"-vn"};
}

// a is taken by value, so each join returns a new list and leaves its inputs unchanged.
Args join(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The tail shows how options are filtered. wav and flac get no -b:a, and opus maps 44100 to 48000
// but keeps 24000. Numeric values such as 320 or 48000, given instead of strings, fall back to
// 192k and 44100, and null options use the defaults.
TEST(UniversalAudioConverter, ArgumentsPerTarget) {
  static const struct {
    const char* input;
    const char* target;
    const char* options;  // JSON
    Args tail;            // after the stream and tag arguments
  } cases[] = {
      {"/in/a.wav",
       "ogg",
       R"({"bitrate":"256k","sampleRate":"48000"})",
       {"-codec:a", "libvorbis", "-b:a", "256k", "-ar", "48000"}},
      {"/in/a.mp3", "flac", R"({})", {"-codec:a", "flac", "-ar", "44100"}},
      {"/in/a.ogg", "mp3", R"({})", {"-codec:a", "libmp3lame", "-b:a", "192k", "-ar", "44100"}},
      {"/in/a.flac",
       "aac",
       R"({"bitrate":"128k"})",
       {"-codec:a", "aac", "-b:a", "128k", "-ar", "44100"}},
      {"/in/a.aac",
       "m4a",
       R"({"sampleRate":"22050"})",
       {"-codec:a", "aac", "-b:a", "192k", "-ar", "22050"}},
      {"/in/a.m4a",
       "opus",
       R"({"sampleRate":"44100"})",
       {"-codec:a", "libopus", "-b:a", "192k", "-ar", "48000"}},
      {"/in/a.wav",
       "opus",
       R"({"sampleRate":"24000","bitrate":"128k"})",
       {"-codec:a", "libopus", "-b:a", "128k", "-ar", "24000"}},
      {"/in/a.opus", "wav", R"({"bitrate":"320k"})", {"-codec:a", "pcm_s16le", "-ar", "44100"}},
      {"/in/a.flac",
       "mp3",
       R"({"bitrate":320,"sampleRate":48000})",
       {"-codec:a", "libmp3lame", "-b:a", "192k", "-ar", "44100"}},
      {"/in/a.wav", "aac", R"(null)", {"-codec:a", "aac", "-b:a", "192k", "-ar", "44100"}},
      {"/in/a.mp3",
       "m4a",
       R"({"metadata":"removeAll"})",
       {"-codec:a", "aac", "-b:a", "192k", "-ar", "44100"}},
      {"/in/a.flac",
       "ogg",
       R"({"metadata":"removeLocation"})",
       {"-codec:a", "libvorbis", "-b:a", "192k", "-ar", "44100"}},
      {"/in/a.ogg",
       "flac",
       R"({"metadata":"removeLocation"})",
       {"-codec:a", "flac", "-ar", "44100"}},
      {"/in/a.m4a", "mp3", R"({"metadata":"keep"})",
       {"-codec:a", "libmp3lame", "-b:a", "192k", "-ar", "44100"}},
  };
  UniversalAudioConverter conv;
  for (const auto& c : cases) {
    const std::string in = c.input;
    // The demuxer comes from the input extension: "m4a" becomes "mov", "opus" becomes "ogg", and
    // any other extension is used as is. For example, "/in/a.m4a" gives "mov".
    const std::string demuxer = in.substr(in.rfind('.') + 1) == "m4a" ? "mov"
                                : in.substr(in.rfind('.') + 1) == "opus"
                                    ? "ogg"
                                    : in.substr(in.rfind('.') + 1);
    auto args = conv.BuildArgs(c.input, std::string("/out/x.") + c.target, c.target,
                               nlohmann::json::parse(c.options));
    ASSERT_TRUE(args.ok()) << c.input << " " << c.target;
    const auto options = nlohmann::json::parse(c.options);
    // Expected order: head, streams, tags, codec tail, then -y and the output as a "file:" path.
    Args want = join(join(join(join(head(demuxer, in), streamArgs(c.target, options)),
                               tagArgs(options)),
                          c.tail),
                     {"-y", std::string("file:/out/x.") + c.target});
    EXPECT_EQ(*args, want) << c.input << " -> " << c.target << " " << c.options;
  }
}

TEST(UniversalAudioConverter, PairsAndOptions) {
  UniversalAudioConverter conv;
  const auto pairs = conv.GetSupportedFormats();
  // 42 pairs, with mp3->aac first, mp3->wav sixth and wav->m4a last. That is consistent with the
  // seven formats in the table above, each converting to the six others.
  ASSERT_EQ(pairs.size(), 42u);
  EXPECT_EQ(pairs.front(), "mp3->aac");
  EXPECT_EQ(pairs[5], "mp3->wav");
  EXPECT_EQ(pairs.back(), "wav->m4a");

  static const struct {
    const char* target;
    const char* json;
  } cases[] = {
      {"opus",
       R"([{"key":"bitrate","type":"select","labelKey":"option.bitrate.label","descKey":"option.bitrate.desc","defaultValue":"128k","required":false,"options":[{"value":"128k","labelKey":"bitrate.128k"},{"value":"192k","labelKey":"bitrate.192k"},{"value":"256k","labelKey":"bitrate.256k"},{"value":"320k","labelKey":"bitrate.320k"}]},{"key":"sampleRate","type":"select","labelKey":"option.sampleRate.label","descKey":"option.sampleRate.desc","defaultValue":"48000","required":false,"options":[{"value":"8000","labelKey":"sampleRate.8000"},{"value":"12000","labelKey":"sampleRate.12000"},{"value":"16000","labelKey":"sampleRate.16000"},{"value":"24000","labelKey":"sampleRate.24000"},{"value":"48000","labelKey":"sampleRate.48000"}]},{"key":"metadata","type":"select","labelKey":"option.metadata.label","descKey":"option.metadata.desc","defaultValue":"keep","required":false,"options":[{"value":"keep","labelKey":"metadata.keep"},{"value":"removeLocation","labelKey":"metadata.removeLocation"},{"value":"removeAll","labelKey":"metadata.removeAll"}]}])"},
      {"mp3",
       R"([{"key":"bitrate","type":"select","labelKey":"option.bitrate.label","descKey":"option.bitrate.desc","defaultValue":"192k","required":false,"options":[{"value":"128k","labelKey":"bitrate.128k"},{"value":"192k","labelKey":"bitrate.192k"},{"value":"256k","labelKey":"bitrate.256k"},{"value":"320k","labelKey":"bitrate.320k"}]},{"key":"sampleRate","type":"select","labelKey":"option.sampleRate.label","descKey":"option.sampleRate.desc","defaultValue":"44100","required":false,"options":[{"value":"22050","labelKey":"sampleRate.22050"},{"value":"44100","labelKey":"sampleRate.44100"},{"value":"48000","labelKey":"sampleRate.48000"}]},{"key":"metadata","type":"select","labelKey":"option.metadata.label","descKey":"option.metadata.desc","defaultValue":"keep","required":false,"options":[{"value":"keep","labelKey":"metadata.keep"},{"value":"removeLocation","labelKey":"metadata.removeLocation"},{"value":"removeAll","labelKey":"metadata.removeAll"}]}])"},
      {"flac",
       R"([{"key":"sampleRate","type":"select","labelKey":"option.sampleRate.label","descKey":"option.sampleRate.desc","defaultValue":"44100","required":false,"options":[{"value":"22050","labelKey":"sampleRate.22050"},{"value":"44100","labelKey":"sampleRate.44100"},{"value":"48000","labelKey":"sampleRate.48000"}]},{"key":"metadata","type":"select","labelKey":"option.metadata.label","descKey":"option.metadata.desc","defaultValue":"keep","required":false,"options":[{"value":"keep","labelKey":"metadata.keep"},{"value":"removeLocation","labelKey":"metadata.removeLocation"},{"value":"removeAll","labelKey":"metadata.removeAll"}]}])"},
  };
  // ordered_json keeps each option's key order, so the dump compares literally. Opus defaults to
  // 128k and its own rate list, and flac has no bitrate option.
  for (const auto& c : cases) {
    nlohmann::ordered_json got = nlohmann::ordered_json::array();
    for (const auto& o : conv.GetOptions("wav", c.target)) got.push_back(o.ToJson());
    EXPECT_EQ(got.dump(), c.json) << c.target;
  }
  // aac, ogg and m4a offer three options and wav offers two. Their exact content is not checked
  // here.
  for (const char* t : {"aac", "ogg", "m4a"}) EXPECT_EQ(conv.GetOptions("mp3", t).size(), 3u) << t;
  EXPECT_EQ(conv.GetOptions("mp3", "wav").size(), 2u);
  EXPECT_EQ(conv.TimeLimit().count(), 600);
}

// Real conversions with the installed FFmpeg, read back with ffprobe.
class AudioConversionTest : public ::testing::Test {
 protected:
  // Each test regenerates a 1 s, 440 Hz stereo tone at 48000 Hz in its own TempDir.
  void SetUp() override {
    source_ = dir_.File("tone.wav");
    ASSERT_TRUE(
        testing::MakeClip("-f lavfi -i sine=frequency=440:duration=1:sample_rate=48000 "
                          "-ac 2 '" +
                          source_ + "'"));
  }
  testing::TempDir dir_;
  std::string source_;
  UniversalAudioConverter conv_;
};

// Expected codec names follow ffprobe's naming, for example "vorbis" for ogg. Opus is always read
// back at 48000 even when 44100 is asked.
TEST_F(AudioConversionTest, EveryTargetAndBackToWav) {
  static const struct {
    const char* target;
    const char* options;
    const char* codec;
    int rate;
  } cases[] = {
      {"mp3", R"({"bitrate":"128k"})", "mp3", 44100},
      {"aac", R"({})", "aac", 44100},
      {"flac", R"({"sampleRate":"48000"})", "flac", 48000},
      {"ogg", R"({"sampleRate":"22050"})", "vorbis", 22050},  // 192k is too much for Vorbis here
      {"opus", R"({"sampleRate":"44100"})", "opus", 48000},
      {"m4a", R"({"bitrate":"320k","sampleRate":"22050"})", "aac", 22050},
      {"wav", R"({"sampleRate":"22050"})", "pcm_s16le", 22050},
  };
  for (const auto& c : cases) {
    const std::string out = dir_.File(std::string("out.") + c.target);
    auto run = testing::RunConvert(conv_, source_, out, c.target, nlohmann::json::parse(c.options));
    ASSERT_FALSE(run.error) << c.target << ": " << run.error.text();
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), (std::pair<int, std::string>{100, "Conversion completed"}));
    testing::MediaInfo info = testing::ProbeMedia(out);
    ASSERT_TRUE(info.ok) << c.target;
    EXPECT_EQ(info.audioCodec, c.codec) << c.target;
    EXPECT_EQ(info.channels, 2) << c.target;
    EXPECT_EQ(info.sampleRate, c.rate) << c.target;
    EXPECT_NEAR(info.duration, 1.0, 0.1) << c.target;
    EXPECT_TRUE(info.videoCodec.empty()) << c.target;
    // A WAV output is already the round-trip target, so it skips the second conversion.
    if (std::string(c.target) == "wav") continue;
    // Each output read again as a source, through the demuxer of its own format.
    const std::string back = dir_.File(std::string("back-") + c.target + ".wav");
    auto again = testing::RunConvert(conv_, out, back, "wav");
    ASSERT_FALSE(again.error) << c.target << ": " << again.error.text();
    testing::MediaInfo b = testing::ProbeMedia(back);
    EXPECT_EQ(b.audioCodec, "pcm_s16le") << c.target;
    EXPECT_NEAR(b.duration, 1.0, 0.1) << c.target;
  }
}

// After the three fixed steps, every update says "Converting audio", never goes down, and stays at
// or below 95.
TEST_F(AudioConversionTest, ProgressRisesBetweenTheFixedSteps) {
  auto run = testing::RunConvert(conv_, source_, dir_.File("p.flac"), "flac");
  ASSERT_FALSE(run.error) << run.error.text();
  ASSERT_GE(run.progress.size(), 5u);
  EXPECT_EQ(run.progress[0], (std::pair<int, std::string>{10, "Validating FFmpeg installation"}));
  EXPECT_EQ(run.progress[1], (std::pair<int, std::string>{20, "Preparing conversion"}));
  EXPECT_EQ(run.progress[2], (std::pair<int, std::string>{40, "Converting to FLAC"}));
  int last = 40;
  for (std::size_t i = 3; i + 1 < run.progress.size(); ++i) {
    EXPECT_EQ(run.progress[i].second, "Converting audio");
    EXPECT_GE(run.progress[i].first, last);
    EXPECT_LE(run.progress[i].first, 95);
    last = run.progress[i].first;
  }
  EXPECT_EQ(last, 95) << "the last status line covers the whole second";
}

TEST_F(AudioConversionTest, PanelCombinationsTheEncodersRefuseStillEncode) {
  // Where the encoder cannot take the bitrate at this rate and channel count, the nearest one it
  // takes is used (Vorbis tops out near 160k for stereo and 80k for mono at 22050 Hz, Opus at
  // 256k for mono). The other combinations of the panel encode as asked.
  const std::string mono = dir_.File("mono.wav");
  // A 0.3 s mono clip, for the cases whose bitrate limits depend on the channel count.
  ASSERT_TRUE(testing::MakeClip("-f lavfi -i sine=duration=0.3 -ac 1 '" + mono + "'"));
  static const struct {
    bool mono;
    const char* target;
    const char* bitrate;
    const char* rate;
    int probed_rate;  // Opus always decodes at 48000
  } cases[] = {
      {false, "ogg", "320k", "22050", 22050}, {false, "ogg", "192k", "22050", 22050},
      {true, "ogg", "128k", "22050", 22050},  {true, "ogg", "320k", "48000", 48000},
      {true, "opus", "320k", "8000", 48000},  {true, "opus", "320k", "48000", 48000},
      {false, "mp3", "320k", "22050", 22050}, {true, "m4a", "320k", "22050", 22050},
  };
  for (const auto& c : cases) {
    nlohmann::json o = {{"bitrate", c.bitrate}, {"sampleRate", c.rate}};
    const std::string out = dir_.File(std::string("combo.") + c.target);
    // Only success, sample rate and channel count are checked, so the bitrate that was actually
    // chosen is not asserted.
    auto run = testing::RunConvert(conv_, c.mono ? mono : source_, out, c.target, o);
    EXPECT_FALSE(run.error) << c.mono << " " << c.target << " " << o.dump() << ": "
                            << run.error.text();
    testing::MediaInfo info = testing::ProbeMedia(out);
    EXPECT_EQ(info.sampleRate, c.probed_rate) << c.mono << " " << c.target << " " << o.dump();
    EXPECT_EQ(info.channels, c.mono ? 1 : 2) << c.mono << " " << c.target << " " << o.dump();
  }
}

// Each playlist or concat script names the real tone, so a converter that followed it would
// succeed. Instead it must fail with ERR_INVALID_AUDIO for the format given by the extension, and
// leave no output.
TEST_F(AudioConversionTest, DisguisedPlaylistsAreRefused) {
  static const struct {
    const char* name;
    const char* text;  // %s: the file it names
  } cases[] = {
      {"list.mp3", "#EXTM3U\n#EXTINF:1,tone\n%s\n"},
      {"concat.mp3", "ffconcat version 1.0\nfile '%s'\n"},
      {"hls.flac", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:%s\n#EXT-X-ENDLIST\n"},
      {"list.ogg", "#EXTM3U\n%s\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // Replaces the first "%s" with the tone's path; each template holds exactly one.
    text.replace(text.find("%s"), 2, source_);
    const std::string input = dir_.Write(c.name, text);
    const std::string out = dir_.File(std::string(c.name) + ".wav");
    auto run = testing::RunConvert(conv_, input, out, "wav");
    ASSERT_TRUE(run.error) << c.name;
    const std::string format = std::string(c.name).substr(std::string(c.name).rfind('.') + 1);
    std::string upper = format;
    // The extension in upper case, for example "flac" becomes "FLAC", as it appears in the message
    // and in the "format" parameter.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(run.error.text(),
              "FFmpeg conversion failed: input is not a valid " + upper + " file: ERR_INVALID_AUDIO")
        << c.name;
    EXPECT_EQ(run.error.AsAppError()->params["format"], upper) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

}  // namespace
}  // namespace transmuto
