// Inputs FFmpeg takes without complaint but that hold nothing to encode: the run exits 0, and the
// converters must still fail instead of calling an empty file a success.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "backend/converters/audio/MP3WAVConverter.h"
#include "backend/converters/audio/UniversalAudioConverter.h"
#include "backend/converters/video/UniversalVideoConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

void le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 44-byte WAV: a valid header, a data chunk of no samples.
std::string headerOnlyWav() {
  std::string w = "RIFF";
  le(w, 36, 4);
  w += "WAVEfmt ";
  le(w, 16, 4);
  le(w, 1, 2);
  le(w, 2, 2);
  le(w, 44100, 4);
  le(w, 176400, 4);
  le(w, 4, 2);
  le(w, 16, 2);
  w += "data";
  le(w, 0, 4);
  return w;
}

// A GIF with a screen and no image: nothing to decode.
std::string frameLessGif() { return std::string("GIF89a\x0a\x00\x0a\x00\x00\x00\x00;", 14); }

TEST(EmptyOutputs, NothingEncodedFailsWithACode) {
  testing::TempDir dir;
  const std::string wav = dir.Write("empty.wav", headerOnlyWav());
  const std::string gif = dir.Write("empty.gif", frameLessGif());
  const UniversalAudioConverter audio;
  const MP3WAVConverter mp3wav;
  const UniversalVideoConverter video;
  static const struct {
    const char* input;
    const char* target;
    int converter;  // 0 audio, 1 WAV to MP3, 2 video
    const char* code;
  } cases[] = {{"empty.wav", "mp3", 0, "ERR_NO_SOUND"},
               {"empty.wav", "ogg", 0, "ERR_NO_SOUND"},
               {"empty.wav", "flac", 0, "ERR_NO_SOUND"},
               {"empty.wav", "mp3", 1, "ERR_NO_SOUND"},
               {"empty.gif", "mp4", 2, "ERR_NO_PICTURE"},
               {"empty.gif", "webm", 2, "ERR_NO_PICTURE"}};
  for (const auto& c : cases) {
    const Converter& conv = c.converter == 0   ? static_cast<const Converter&>(audio)
                            : c.converter == 1 ? static_cast<const Converter&>(mp3wav)
                                               : static_cast<const Converter&>(video);
    const std::string label = std::string(c.input) + " -> " + c.target;
    const std::string out = dir.File("out." + std::string(c.target));
    auto run = testing::RunConvert(conv, dir.File(c.input), out, c.target);
    ASSERT_FALSE(run.error.ok()) << label;
    ASSERT_NE(run.error.AsAppError(), nullptr) << label << ": " << run.error.text();
    EXPECT_EQ(run.error.AsAppError()->code, c.code) << label;
    EXPECT_FALSE(fs::exists(out)) << label;
  }
}

// The shortest real inputs still convert: a 50 ms tone, a GIF of one frame.
TEST(EmptyOutputs, TinyButRealInputsSucceed) {
  testing::TempDir dir;
  const std::string wav = dir.File("short.wav");
  const std::string gif = dir.File("one.gif");
  ASSERT_TRUE(testing::MakeClip("-f lavfi -i sine=duration=0.05 '" + wav + "'"));
  ASSERT_TRUE(testing::MakeClip("-f lavfi -i color=red:size=16x16:duration=0.1:rate=10 "
                                "-frames:v 1 '" + gif + "'"));
  auto sound = testing::RunConvert(UniversalAudioConverter(), wav, dir.File("short.ogg"), "ogg");
  EXPECT_TRUE(sound.error.ok()) << sound.error.text();
  auto picture = testing::RunConvert(UniversalVideoConverter(), gif, dir.File("one.mp4"), "mp4");
  EXPECT_TRUE(picture.error.ok()) << picture.error.text();
  EXPECT_FALSE(testing::ProbeMedia(dir.File("one.mp4")).videoCodec.empty());
}

}  // namespace
}  // namespace transmuto
