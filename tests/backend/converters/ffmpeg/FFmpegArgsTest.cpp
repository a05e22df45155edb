/*
 * Tests the helpers that build FFmpeg command lines and the parser that reads FFmpeg's standard
 * error. DemuxerFor, FFmpegPath and FFmpegInputArgs pin down the forced demuxer, the file: URLs
 * and the protocol whitelist for the input. ParseBitrate and FFmpegProgress::ParseClock check
 * number parsing. FFmpegProgress is fed text in arbitrary chunks through Feed, then asked about
 * duration, opened input, input audio and empty output. Its results must therefore not depend on
 * where the chunks break lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "backend/converters/ffmpeg/FFmpegArgs.h"
#include "backend/converters/ffmpeg/FFmpegProgress.h"

namespace transmuto {
namespace {

TEST(FFmpegArgs, DemuxerForcedFromTheSourceFormat) {
  static const struct {
    const char* format;
    const char* demuxer;
  } cases[] = {
      {"mp3", "mp3"},       {"aac", "aac"}, {"flac", "flac"}, {"ogg", "ogg"}, {"opus", "ogg"},
      {"m4a", "mov"},       {"wav", "wav"}, {"mp4", "mov"},   {"mov", "mov"}, {"mkv", "matroska"},
      {"webm", "matroska"}, {"avi", "avi"}, {"flv", "flv"},   {"gif", "gif"}, {"m3u", ""},
      {"MP3", ""},          {"", ""},
  };
  // Lookup is case-sensitive: "MP3" and unknown names such as "m3u" give an empty demuxer.
  for (const auto& c : cases) EXPECT_EQ(DemuxerFor(c.format), c.demuxer) << c.format;
}

TEST(FFmpegArgs, PathsAreAbsoluteFileUrls) {
  // The expected results for relative paths are built from the current folder at run time.
  const std::string cwd = std::filesystem::current_path().string();
  static const struct {
    const char* path;
    const char* suffix;  // after "file:" and, for relative paths, the current folder
    bool relative;
  } cases[] = {
      {"/a/b.mp3", "/a/b.mp3", false},
      {"-i.mp3", "/-i.mp3", true},
      {"http://x/y.mp3", "/http:/x/y.mp3", true},
      {"concat:a.mp3|b.mp3", "/concat:a.mp3|b.mp3", true},
      {"/a/./c/../b:c.wav", "/a/b:c.wav", false},
  };
  // Relative paths are anchored at the current folder, so "-i.mp3" cannot be read as an option and
  // "http:" or "concat:" prefixes become ordinary path parts. Repeated slashes and . and ..
  // segments are collapsed, as /a/./c/../b:c.wav turning into /a/b:c.wav shows.
  for (const auto& c : cases) {
    const std::string want = "file:" + (c.relative ? cwd : "") + c.suffix;
    EXPECT_EQ(FFmpegPath(c.path), want) << c.path;
  }
}

TEST(FFmpegArgs, InputArgsRestrictWhatFFmpegOpens) {
  auto args = FFmpegInputArgs("mkv", "/v/-clip.mkv");
  ASSERT_TRUE(args.ok());
  // -nostdin comes first, the whitelist allows only the file protocol, and -f forces the demuxer
  // before -i.
  EXPECT_EQ(*args, (std::vector<std::string>{"-nostdin", "-protocol_whitelist", "file", "-f",
                                             "matroska", "-i", "file:/v/-clip.mkv"}));
  // A format with no demuxer fails with a message naming it, and no arguments are built.
  auto bad = FFmpegInputArgs("m3u8", "/v/list.m3u8");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unsupported input format: m3u8");
  EXPECT_EQ(FFmpegOutputArgs("/o/x.ogg"), (std::vector<std::string>{"-y", "file:/o/x.ogg"}));
}

TEST(FFmpegArgs, ParseBitrate) {
  static const struct {
    const char* text;
    std::optional<long> bps;
  } cases[] = {
      {"192k", 192000},      {"320K", 320000},
      {"64000", 64000},      {"k", std::nullopt},
      {"", std::nullopt},    {"1.5k", std::nullopt},
      {"-8k", std::nullopt}, {"99999999k", std::nullopt},
  };
  // A k or K suffix multiplies by 1000. A bare suffix, empty text, fractions, signs and oversized
  // values give no value.
  for (const auto& c : cases) EXPECT_EQ(ParseBitrate(c.text), c.bps) << c.text;
}

TEST(FFmpegProgress, ParseClock) {
  static const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"00:00:01.50", 1.5},
      {"01:02:03.25 bitrate=1kbits/s", 3723.25},
      {"00:10:00.00, start: 0.000000", 600.0},
      {"-00:00:00.02", -0.02},
      {"N/A", std::nullopt},
      {"00:01", std::nullopt},
      {"", std::nullopt},
  };
  // Reads hours, minutes and seconds at the start and ignores anything after. 01:02:03.25 is 3600
  // + 120 + 3.25 = 3723.25, and a leading minus makes the result negative. Two fields or N/A give
  // nothing.
  for (const auto& c : cases) {
    auto got = FFmpegProgress::ParseClock(c.text);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    }
  }
}

// FFmpeg's closing report, in chunks that split lines, read for an output holding nothing.
TEST(FFmpegProgress, OutputHoldsNothing) {
  static const struct {
    const char* report;
    bool video;
    bool nothing;
  } cases[] = {
      {"frame=    0 fps=0.0 q=0.0 Lsize=       0kB time=00:00:00.00 bitrate=N/A\r\n"
       "video:0kB audio:0kB subtitle:0kB other streams:0kB\n",
       true, true},
      {"frame=    1 fps=0.0 q=25.0 Lsize=       2kB time=00:00:00.00 bitrate=N/A\r\n"
       "video:1kB audio:0kB subtitle:0kB\n",
       true, false},
      {"size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x\r\n"
       "video:0kB audio:0kB subtitle:0kB\nOutput file is empty, nothing was encoded\n",
       false, true},
      {"size=       4kB time=00:00:00.00 bitrate=N/A\r\nvideo:0kB audio:0kB subtitle:0kB\n", false,
       true},
      {"size=       4kB time=00:00:00.03 bitrate= 774.7kbits/s\r\nvideo:0kB audio:0kB\n", false,
       false},
      {"size=      40kB time=00:00:00.00 bitrate=N/A\r\nvideo:0kB audio:39kB\n", false, false},
      {"no status line at all\n", false, false},
      {"no status line at all\n", true, false},
  };
  for (const auto& c : cases) {
    // Seven-byte chunks split the status and summary lines mid-word, so the parser must join the
    // pieces itself.
    FFmpegProgress parser(40, 95, 70);
    const std::string_view report = c.report;
    for (std::size_t at = 0; at < report.size(); at += 7) parser.Feed(report.substr(at, 7));
    // With video, the cases expect empty output for frame=0. Without video, output is empty when
    // the final time is zero and audio is 0 kB. A non-zero time or audio size, or no status line
    // at all, never counts as empty.
    EXPECT_EQ(parser.OutputHoldsNothing(c.video), c.nothing) << c.report;
  }
}

// The standard error of one run, as FFmpeg writes it.
const char kRun[] =
    "ffmpeg version 5.1\n"
    "Input #0, wav, from 'file:/t/a.wav':\n"
    "  Metadata:\n"
    "    comment         : size= time=00:09:00.00\n"
    "  Duration: 00:00:10.00, bitrate: 1411 kb/s\n"
    "  Stream #0:0: Audio: pcm_s16le, 44100 Hz, stereo, s16, 1411 kb/s\n"
    "Output #0, ogg, to 'file:/t/a.ogg':\n"
    "  Stream #0:0: Audio: vorbis, 44100 Hz, stereo, fltp, 192 kb/s\n"
    "size=       1kB time=00:00:00.00 bitrate=N/A speed=   0x    \r"
    "size=      64kB time=00:00:05.00 bitrate= 104.8kbits/s speed=  10x    \r"
    "size=      32kB time=00:00:04.00 bitrate= 104.8kbits/s speed=  10x    \r"
    "size=     128kB time=00:00:10.00 bitrate= 104.8kbits/s speed=  10x    \n"
    "video:0kB audio:128kB\n";

// Feeds kRun in pieces of `size` bytes and collects every reported percentage.
std::vector<int> feedInPieces(FFmpegProgress& p, std::size_t size) {
  const std::string_view all(kRun);
  std::vector<int> got;
  for (std::size_t i = 0; i < all.size(); i += size) {
    // Feed returns a value only when it completes a status line; calls that return nothing are
    // skipped.
    if (auto v = p.Feed(all.substr(i, size))) got.push_back(*v);
  }
  return got;
}

TEST(FFmpegProgress, RisesFromDurationAndTimeWhateverTheChunking) {
  // A chunk size of 1 ends every line in its own call, 7 splits lines at odd places, and 1024
  // takes all of kRun in one call.
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{1024}}) {
    FFmpegProgress p(40, 95, 70);
    std::vector<int> got = feedInPieces(p, size);
    // One report per completed status line (whole chunks report their last line only).
    if (size == 1) {
      // With 40, 95 and 70 given and a 10 s duration, time 0 maps to 40 and 10 s to 95. 5 s gives
      // 40 + 55 × 5 / 10 = 67.5, reported as 67, and the later 4 s line repeats 67 because
      // progress never drops. The metadata line's size= and time= text reports nothing.
      EXPECT_EQ(got, (std::vector<int>{40, 67, 67, 95})) << size;
    } else {
      ASSERT_FALSE(got.empty()) << size;
      EXPECT_EQ(got.back(), 95) << size;
      for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1], got[i]) << size;
    }
    ASSERT_TRUE(p.Duration()) << size;
    EXPECT_DOUBLE_EQ(*p.Duration(), 10.0) << size;
    EXPECT_TRUE(p.InputOpened()) << size;
    EXPECT_TRUE(p.InputHasAudio()) << size;
  }
}

TEST(FFmpegProgress, FixedValueWithoutDurationAndNoAudioSeen) {
  FFmpegProgress p(40, 95, 70);
  // Duration N/A leaves no duration, so the status line later reports the fixed 70 instead of a
  // fraction.
  EXPECT_FALSE(p.Feed("Input #0, gif, from 'file:/t/a.gif':\n  Duration: N/A, bitrate: N/A\n"));
  EXPECT_FALSE(p.Feed("  Stream #0:0: Video: gif, bgra, 33x21, 10 fps\n"));
  EXPECT_FALSE(p.Feed("Output #0, mp4, to 'file:/t/a.mp4':\n"));
  EXPECT_FALSE(p.Feed("  Stream #0:0: Audio: aac, 44100 Hz\n"));
  // A status line without its line ending reports nothing; the \r in the next piece completes it.
  EXPECT_FALSE(p.Feed("frame=    3 fps=0.0 q=0.0 size=       0kB time=00:00:00.2"));
  EXPECT_EQ(p.Feed("0 bitrate=   0kbits/s\r"), 70);
  EXPECT_FALSE(p.Duration());
  EXPECT_TRUE(p.InputOpened());
  EXPECT_FALSE(p.InputHasAudio()) << "an output stream is not the input's";
}

TEST(FFmpegProgress, NothingOpenedWhenTheDemuxerRefused) {
  FFmpegProgress p(40, 95, 70);
  // An error before any Input line means the demuxer never took the file, so the input is neither
  // opened nor unreadable.
  EXPECT_FALSE(p.Feed("[mp3 @ 0x1] Failed to read frame size\nfile:/t/l.mp3: Invalid argument\n"));
  EXPECT_FALSE(p.InputOpened());
  EXPECT_FALSE(p.InputUnreadable());

  // A demuxer that takes the file but finds nothing it can decode in it.
  FFmpegProgress q(40, 95, 70);
  // Here the Input header appears, so the input counts as opened, but the codec-parameters error
  // marks it unreadable.
  q.Feed(
      "[flac @ 0x1] Could not find codec parameters for stream 0 (Audio: flac, 0 channels)\n"
      "Input #0, flac, from 'file:/t/hls.flac':\n  Stream #0:0: Audio: flac, 0 channels\n");
  EXPECT_TRUE(q.InputOpened());
  EXPECT_TRUE(q.InputUnreadable());
}

}  // namespace
}  // namespace transmuto
