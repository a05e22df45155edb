// Real conversions with the installed FFmpeg on clips it makes from its own test sources, read
// back with ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/converters/video/UniversalVideoConverter.h"
#include "backend/converters/video/VideoToAudioConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// The clips are made once per suite, and made_ records whether that worked. SetUp then fails each
// test with a clear message instead of letting the tests run against missing files. The converter
// instances are per test, so each test starts with fresh ones.
class VideoConversionTest : public ::testing::Test {
 protected:
  // One 2-second 160x120 clip with a stereo tone, and one odd-sized animated GIF without sound,
  // shared by the tests of this suite.
  static void SetUpTestSuite() {
    // The directory is created with new in SetUpTestSuite and deleted in TearDownTestSuite, so
    // every file written by the tests lives until the whole suite ends.
    dir_ = new testing::TempDir();
    clip_ = dir_->File("clip.mp4");
    gif_ = dir_->File("odd.gif");
    // The && means the GIF is not made when the MP4 fails. The 161x121 size gives the GIF odd
    // dimensions for the even-crop test.
    made_ = testing::MakeClip(
                "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi -i "
                "sine=duration=2:sample_rate=44100 -ac 2 -c:v libx264 -preset ultrafast "
                "-pix_fmt yuv420p -c:a aac -shortest '" +
                clip_ + "'") &&
            testing::MakeClip("-f lavfi -i testsrc=size=161x121:rate=10:duration=1 '" + gif_ + "'");
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_TRUE(made_) << "FFmpeg could not make the test clips"; }

  static testing::TempDir* dir_;
  static std::string clip_;
  static std::string gif_;
  static bool made_;
  UniversalVideoConverter video_;
  VideoToAudioConverter extract_;
};

// Out-of-class definitions of the static members; made_ starts false until SetUpTestSuite
// succeeds.
testing::TempDir* VideoConversionTest::dir_ = nullptr;
std::string VideoConversionTest::clip_;
std::string VideoConversionTest::gif_;
bool VideoConversionTest::made_ = false;

// Each video target is converted from the same clip and probed. Its sound track is then extracted
// to a different audio format at a requested rate. The expected sizes follow the argument rules:
// 854x480 fits 160x120 up to 640x480, and GIF width 1280 keeps 4:3, giving a height of 960. GIF
// has no sound, so its extraction step is skipped.
TEST_F(VideoConversionTest, EveryVideoTargetThenItsSoundTrack) {
  static const struct {
    const char* target;
    const char* options;
    const char* video;
    const char* audio;
    int width, height;
    const char* extractTo;  // the sound track of this output, extracted to this format
    const char* audioCodec;
    int rate;
  } cases[] = {
      {"avi", R"({})", "h264", "aac", 160, 120, "aac", "aac", 44100},
      {"mkv", R"({"resolution":"854x480"})", "h264", "aac", 640, 480, "wav", "pcm_s16le", 44100},
      {"mov", R"({"quality":"low"})", "h264", "aac", 160, 120, "flac", "flac", 48000},
      {"webm", R"({})", "vp9", "opus", 160, 120, "ogg", "vorbis", 22050},
      {"flv", R"({"quality":"ultra"})", "h264", "aac", 160, 120, "opus", "opus", 48000},
      {"gif", R"({"resolution":"1280x720"})", "gif", "", 1280, 960, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::string out = dir_->File(std::string("out.") + c.target);
    auto run = testing::RunConvert(video_, clip_, out, c.target, nlohmann::json::parse(c.options));
    ASSERT_FALSE(run.error) << c.target << ": " << run.error.text();
    // The final progress event must be 100 with the completion message.
    EXPECT_EQ(run.progress.back(), (std::pair<int, std::string>{100, "Conversion completed"}));
    testing::MediaInfo info = testing::ProbeMedia(out);
    ASSERT_TRUE(info.ok) << c.target;
    EXPECT_EQ(info.videoCodec, c.video) << c.target;
    EXPECT_EQ(info.audioCodec, c.audio) << c.target;
    EXPECT_EQ(info.width, c.width) << c.target;
    EXPECT_EQ(info.height, c.height) << c.target;
    // Only H.264 outputs are checked for pixel format.
    if (std::string(c.video) == "h264") {
      EXPECT_EQ(info.pixFmt, "yuv420p") << c.target;
    }
    // Allows 0.25 s either way around the 2-second source.
    EXPECT_NEAR(info.duration, 2.0, 0.25) << c.target;
    if (c.extractTo == nullptr) continue;

    const std::string sound = dir_->File(std::string("sound-") + c.target + "." + c.extractTo);
    // The rate is passed as a string, the form the argument tests use for sampleRate. The opus
    // case asks for 48000, the rate opus output is forced to.
    nlohmann::json o = {{"sampleRate", std::to_string(c.rate)}};
    auto ex = testing::RunConvert(extract_, out, sound, c.extractTo, o);
    ASSERT_FALSE(ex.error) << c.target << " -> " << c.extractTo << ": " << ex.error.text();
    EXPECT_EQ(ex.progress.back(), (std::pair<int, std::string>{100, "Audio extraction completed"}));
    testing::MediaInfo a = testing::ProbeMedia(sound);
    EXPECT_EQ(a.audioCodec, c.audioCodec) << c.target;
    EXPECT_EQ(a.channels, 2) << c.target;
    EXPECT_EQ(a.sampleRate, c.rate) << c.target;
    EXPECT_TRUE(a.videoCodec.empty()) << c.target;
    EXPECT_NEAR(a.duration, 2.0, 0.25) << c.target;
  }
}

TEST_F(VideoConversionTest, Mp4SoundTrackAsMp3) {
  const std::string out = dir_->File("clip.mp3");
  // With no options, MP3 extraction uses the 44100 default.
  auto run = testing::RunConvert(extract_, clip_, out, "mp3");
  ASSERT_FALSE(run.error) << run.error.text();
  testing::MediaInfo a = testing::ProbeMedia(out);
  EXPECT_EQ(a.audioCodec, "mp3");
  EXPECT_EQ(a.sampleRate, 44100);
  EXPECT_NEAR(a.duration, 2.0, 0.25);
}

// The 161x121 GIF must come out as 160x120 H.264 with no audio. That file is then used to check
// both a failed extraction and the GIF width default.
TEST_F(VideoConversionTest, OddSizedGifToMp4PlaysEverywhere) {
  const std::string out = dir_->File("odd.mp4");
  auto run = testing::RunConvert(video_, gif_, out, "mp4");
  ASSERT_FALSE(run.error) << run.error.text();
  testing::MediaInfo info = testing::ProbeMedia(out);
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_EQ(info.pixFmt, "yuv420p");
  EXPECT_EQ(info.width, 160);
  EXPECT_EQ(info.height, 120);
  EXPECT_TRUE(info.audioCodec.empty());

  // A sound track asked of a video that has none.
  const std::string sound = dir_->File("odd.mp3");
  auto ex = testing::RunConvert(extract_, out, sound, "mp3");
  // Extraction from a video with no sound track must fail with a text that ends in the app error
  // code, and must not create the output file.
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(ex.error.text(),
            "FFmpeg audio extraction failed: the video has no sound track: ERR_NO_AUDIO_TRACK");
  EXPECT_FALSE(std::filesystem::exists(sound));

  // And back to GIF, 480 wide by the GIF rule.
  const std::string gif = dir_->File("back.gif");
  auto back = testing::RunConvert(video_, out, gif, "gif");
  ASSERT_FALSE(back.error) << back.error.text();
  // No resolution option, so the GIF filter uses its 480 default width.
  EXPECT_EQ(testing::ProbeMedia(gif).width, 480);
}

// The inputs have media extensions but hold playlist or concat text that points at the real clip.
// Because the demuxer is forced from the extension, FFmpeg must reject them rather than read the
// clip. rfind(prefix, 0) == 0 checks that the error text starts with prefix.
TEST_F(VideoConversionTest, DisguisedPlaylistIsRefused) {
  const std::string input =
      dir_->Write("list.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile:" + clip_ +
                                  "\n#EXT-X-ENDLIST\n");
  const std::string out = dir_->File("list-out.mkv");
  auto run = testing::RunConvert(video_, input, out, "mkv");
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error.text().rfind("FFmpeg conversion failed: input is not a valid MP4 file: ", 0),
            0u)
      << run.error.text();
  EXPECT_FALSE(std::filesystem::exists(out));
  const std::string concat =
      dir_->Write("concat.mkv", "ffconcat version 1.0\nfile '" + clip_ + "'\n");
  auto ex = testing::RunConvert(extract_, concat, dir_->File("concat.mp3"), "mp3");
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(
      ex.error.text().rfind("FFmpeg audio extraction failed: input is not a valid MKV file: ", 0),
      0u)
      << ex.error.text();
  EXPECT_FALSE(std::filesystem::exists(dir_->File("concat.mp3")));
}

// Cancels at the first "Converting video" progress message, and the flag makes sure cancel runs
// only once. The test then requires an error, no output file, and no FFmpeg process still running
// with the output path. The time from cancel to return is recorded as a test property, not checked
// against a bound.
TEST_F(VideoConversionTest, CancelEndsFFmpegAndLeavesNoOutput) {
  const std::string longer = dir_->File("longer.mp4");
  ASSERT_TRUE(
      testing::MakeClip("-f lavfi -i testsrc=size=320x240:rate=25:duration=30 -c:v "
                        "libx264 -preset ultrafast '" +
                        longer + "'"));
  const std::string out = dir_->File("cancelled-output.webm");
  // Splits the result into the cancellable context passed to Convert and the function that cancels
  // it.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::chrono::steady_clock::time_point cancelled_at;
  bool cancelled = false;
  const ProgressCallback progress = [&](int, const std::string& message) {
    if (message == "Converting video" && !cancelled) {
      cancelled = true;
      cancelled_at = std::chrono::steady_clock::now();
      cancel();
    }
  };
  Error err = video_.Convert(ctx, longer, out, "webm", nullptr, progress);
  const auto took = std::chrono::steady_clock::now() - cancelled_at;
  // Checked before took is used: without a progress message, cancelled_at stays at its default
  // value and the elapsed time would be meaningless.
  ASSERT_TRUE(cancelled) << "FFmpeg reported no progress";
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().rfind("FFmpeg conversion failed: ", 0), 0u) << err.text();
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(testing::ProcessWithArgumentRuns(out)) << "FFmpeg still runs";
  RecordProperty(
      "returned_ms_after_cancel",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace transmuto
