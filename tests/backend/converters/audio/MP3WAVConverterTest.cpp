// MP3 to WAV in process and WAV to MP3 through the real FFmpeg, on clips FFmpeg generates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "backend/utils/ErrorTexts.h"
#include "backend/converters/audio/MP3WAVConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::RunConvert;
using testing::ScopedEnv;
using testing::TempDir;
using Progress = std::vector<std::pair<int, std::string>>;

// Runs a shell command; its standard output, or nothing when it fails.
std::optional<std::string> run(const std::string& cmd) {
  // Reads the pipe to its end before pclose, so the child never blocks on a full pipe. Any nonzero
  // status from pclose turns even a complete output into nullopt, so callers see a failed tool as
  // "no answer" rather than as partial text.
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Reads a little-endian unsigned value of 1 to 4 bytes starting at offset at. It walks from the
// last byte back to the first, so each earlier byte lands lower: bytes 44 AC 00 00 give 0x0000AC44
// = 44100. There is no bounds check, so callers keep at + bytes within the string.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

// "codec,rate,channels,duration" of the first audio stream, as ffprobe reads it.
std::string probe(const std::string& path) {
  // With csv and p=0, ffprobe prints only the values, comma separated, for example
  // "pcm_s16le,44100,2". The trailing newline is stripped so the result compares equal to a
  // literal. A failure yields a marker string, which shows up in the EXPECT_EQ message instead of
  // crashing the test.
  auto out =
      run("ffprobe -v error -select_streams a:0 -show_entries "
          "stream=codec_name,sample_rate,channels -of csv=p=0 '" +
          path + "'");
  if (!out) return "(ffprobe failed)";
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  return *out;
}

// Each test gets its own output TempDir and converter. The three source clips live in one
// suite-wide directory that is created in SetUpTestSuite and deleted in TearDownTestSuite, so the
// clips are generated only once per run.
class MP3WAV : public ::testing::Test {
 protected:
  // Clips shared by the suite, generated once.
  static void SetUpTestSuite() {
    clips_ = new TempDir();
    // -nostdin keeps ffmpeg off the test's standard input, and -y lets it overwrite. Because the
    // three runs are chained with &&, the first failure skips the rest and leaves ok_ false.
    const std::string gen = "ffmpeg -nostdin -loglevel error -y -f lavfi -i ";
    // The numbers the tests check come from here. mono.mp3 is 2 s at 44100 Hz on one channel at
    // 64k, stereo22.mp3 is 1 s at 22050 Hz on two channels, and tone.wav is 1 s of 16-bit stereo
    // PCM at 44100 Hz.
    ok_ = run(gen +
              "sine=frequency=440:sample_rate=44100:duration=2 -ac 1 -codec:a libmp3lame "
              "-b:a 64k '" +
              clips_->File("mono.mp3") + "'") &&
          run(gen +
              "sine=frequency=300:sample_rate=22050:duration=1 -ac 2 -codec:a libmp3lame "
              "'" +
              clips_->File("stereo22.mp3") + "'") &&
          run(gen + "sine=frequency=500:sample_rate=44100:duration=1 -ac 2 -codec:a pcm_s16le '" +
              clips_->File("tone.wav") + "'");
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  // Failing in SetUp gives every test one clear message instead of a confusing error later about a
  // missing file.
  void SetUp() override { ASSERT_TRUE(ok_) << "ffmpeg could not generate the test clips"; }
  static std::string clip(const std::string& name) { return clips_->File(name); }

  static TempDir* clips_;
  static bool ok_;
  TempDir dir_;
  MP3WAVConverter converter_;
};
// Out-of-class definitions of the static members shared through the suite hooks.
TempDir* MP3WAV::clips_ = nullptr;
bool MP3WAV::ok_ = false;

// The header is read at the fixed offsets of the 44-byte canonical layout, so any extra chunk
// before the data would break these checks.
TEST_F(MP3WAV, MonoMP3BecomesA44ByteHeaderStereoWAV) {
  const std::string out = dir_.File("mono.wav");
  auto r = RunConvert(converter_, clip("mono.mp3"), out, "wav");
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  const std::string b = ReadFile(out);
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size counts everything after the "RIFF" tag and the size field itself, hence size
  // minus 8.
  EXPECT_EQ(le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "WAVE");
  EXPECT_EQ(b.substr(12, 4), "fmt ");
  EXPECT_EQ(le(b, 16, 4), 16u);
  EXPECT_EQ(le(b, 20, 2), 1u) << "integer PCM";
  EXPECT_EQ(le(b, 22, 2), 2u) << "channels";
  EXPECT_EQ(le(b, 24, 4), 44100u);
  // Byte rate is 44100 × 2 channels × 2 bytes = 176400, and block alignment is 2 channels × 2
  // bytes = 4.
  EXPECT_EQ(le(b, 28, 4), 176400u) << "byte rate";
  EXPECT_EQ(le(b, 32, 2), 4u) << "block alignment";
  EXPECT_EQ(le(b, 34, 2), 16u);
  EXPECT_EQ(b.substr(36, 4), "data");
  const std::uint32_t data = le(b, 40, 4);
  // The data size must be all bytes after the header, so no chunk may follow the data. A multiple
  // of 4 means only whole stereo frames.
  EXPECT_EQ(data, b.size() - 44);
  EXPECT_EQ(data % 4, 0u);
  // Two seconds, give or take a frame of the encoder.
  EXPECT_NEAR(static_cast<double>(data) / 176400.0, 2.0, 0.05);
  // The mono samples are in both channels, and they are not silence.
  int loudest = 0;
  bool same = true;
  // Steps one 4-byte frame at a time: the left sample is at offset 0 and the right at offset 2.
  // The int16 cast sign-extends them. A peak above 3000 out of 32767 rules out near silence.
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4) {
    const auto left = static_cast<std::int16_t>(le(b, at, 2));
    const auto right = static_cast<std::int16_t>(le(b, at + 2, 2));
    same = same && left == right;
    loudest = std::max(loudest, std::abs(static_cast<int>(left)));
  }
  EXPECT_TRUE(same);
  EXPECT_GT(loudest, 3000);
  EXPECT_EQ(probe(out), "pcm_s16le,44100,2");
  // The in-process path reports exactly these six fixed steps and nothing in between.
  EXPECT_EQ(r.progress, (Progress{{10, "Opening MP3 file"},
                                  {20, "Decoding MP3"},
                                  {40, "Preparing WAV output"},
                                  {50, "Converting to WAV"},
                                  {70, "Encoding WAV"},
                                  {100, "Conversion completed"}}));
}

// A 22050 Hz stereo source must stay at 22050 Hz. Its byte rate is 22050 × 2 × 2 = 88200, which
// shows the audio was not resampled to 44100 Hz.
TEST_F(MP3WAV, KeepsTheStreamsOwnRate) {
  const std::string out = dir_.File("s.wav");
  auto r = RunConvert(converter_, clip("stereo22.mp3"), out, "wav");
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(probe(out), "pcm_s16le,22050,2");
  const std::string b = ReadFile(out);
  EXPECT_EQ(le(b, 28, 4), 88200u);
}

// Each malformed input must fail with the given message prefix and leave no output file. Only the
// missing file fails at the open step; the others fail when the decoder is created.
TEST_F(MP3WAV, BadInputGivesAClearErrorAndNoOutput) {
  const std::string real = ReadFile(clip("mono.mp3"));
  std::string noise;
  // Deterministic bytes, each below 251, so a failure reproduces exactly from run to run.
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
  static const struct {
    const char* name;
    const char* prefix;
  } cases[] = {
      {"text.mp3", "failed to create MP3 decoder: "},
      {"empty.mp3", "failed to create MP3 decoder: "},
      {"cut.mp3", "failed to create MP3 decoder: "},
      {"noise.mp3", "failed to create MP3 decoder: "},
      {"missing.mp3", "failed to open input file: "},
  };
  dir_.Write("text.mp3", std::string(5000, 'a') + "this is not audio");
  dir_.Write("empty.mp3", "");
  // The first 100 bytes of a real MP3, which is too little for the decoder to start.
  dir_.Write("cut.mp3", real.substr(0, 100));
  dir_.Write("noise.mp3", noise);
  for (const auto& c : cases) {
    const std::string out = dir_.File(std::string(c.name) + ".wav");
    auto r = RunConvert(converter_, dir_.File(c.name), out, "wav");
    ASSERT_FALSE(r.error.ok()) << c.name;
    // rfind with position 0 only looks for a match that starts at index 0, so this is a
    // starts-with check.
    EXPECT_EQ(r.error.text().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error.text();
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

// Calls the free function directly with an extra argument of 100000. With that argument, the
// 2-second clip must be refused with the WAV size message and leave no file.
TEST_F(MP3WAV, StreamTooLongForWAVSizesFails) {
  const std::string out = dir_.File("long.wav");
  Error err = ConvertMP3ToWAV(
      Context::Background(), clip("mono.mp3"), out, [](int, const std::string&) {}, 100000);
  EXPECT_EQ(err.text(),
            "failed to encode WAV: the decoded audio is longer than a WAV file can hold (4 GiB of "
            "samples)");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// mp3->wav has no options. wav->mp3 has two, bitrate first and metadata second. Each is compared
// as its serialized JSON, so key order is part of the check.
TEST_F(MP3WAV, PairsOptionsAndUnsupported) {
  EXPECT_EQ(converter_.GetSupportedFormats(), (std::vector<std::string>{"mp3->wav", "wav->mp3"}));
  EXPECT_TRUE(converter_.GetOptions("mp3", "wav").empty());
  const auto opts = converter_.GetOptions("wav", "mp3");
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[1].ToJson().dump(), R"({"key":"metadata","type":"select","labelKey":"option.metadata.label","descKey":"option.metadata.desc","defaultValue":"keep","required":false,"options":[{"value":"keep","labelKey":"metadata.keep"},{"value":"removeLocation","labelKey":"metadata.removeLocation"},{"value":"removeAll","labelKey":"metadata.removeAll"}]})");
  EXPECT_EQ(
      opts[0].ToJson().dump(),
      R"({"key":"bitrate","type":"select","labelKey":"option.bitrate.label",)"
      R"("descKey":"option.bitrate.desc","defaultValue":"192k","required":false,)"
      R"("options":[{"value":"128k","labelKey":"bitrate.128k"},)"
      R"({"value":"192k","labelKey":"bitrate.192k"},{"value":"256k","labelKey":"bitrate.256k"},)"
      R"({"value":"320k","labelKey":"bitrate.320k"}]})");
  // An input with a flac extension is refused by pair before any work starts.
  EXPECT_EQ(converter_.TimeLimit(), 600s);
  const std::string flac = dir_.Write("a.flac", "x");
  auto r = RunConvert(converter_, flac, dir_.File("a.wav"), "wav");
  EXPECT_EQ(r.error.text(), "unsupported conversion: flac to wav");
  // The context is cancelled before the run. The result must report cancellation with no progress
  // at all, so cancellation is checked before the first step.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  r = RunConvert(converter_, clip("mono.mp3"), dir_.File("c.wav"), "wav", nullptr, ctx);
  EXPECT_TRUE(r.error.IsCanceled()) << r.error.text();
  EXPECT_TRUE(r.progress.empty());
}

// Each path is made absolute against the working directory and prefixed with "file:", and only the
// file protocol is allowed. So "-i.wav" cannot be read as an option, and "http:x.wav" is read as a
// local name.
TEST_F(MP3WAV, FFmpegArgumentsKeepTheToolToTheInputFile) {
  const std::string cwd = std::filesystem::current_path().string();
  static const struct {
    const char* input;
    const char* output;
    const char* bitrate;
  } cases[] = {{"/a/b.wav", "/o/b.mp3", "192k"},
               {"-i.wav", "/o/x:y.mp3", "320k"},
               {"http:x.wav", "rel/o.mp3", "128k"}};
  for (const auto& c : cases) {
    // Mirrors the expected rule: a path starting with '/' stays as it is, and any other path is
    // joined to the working directory. p[0] assumes a non-empty path, which every case has.
    auto abs = [&](const std::string& p) { return p[0] == '/' ? p : cwd + "/" + p; };
    EXPECT_EQ(WAVToMP3Args(c.input, c.output, c.bitrate),
              (std::vector<std::string>{"-nostdin", "-f", "wav", "-protocol_whitelist", "file",
                                        "-i", "file:" + abs(c.input), "-codec:a", "libmp3lame",
                                        "-b:a", c.bitrate, "-map_metadata", "0", "-map_chapters",
                                        "0", "-y", "file:" + abs(c.output)}))
        << c.input;
  }
}

TEST_F(MP3WAV, WAVToMP3WithTheRealFFmpeg) {
  const std::string out = dir_.File("tone.mp3");
  // The requested 128k must come back from ffprobe as a stream bit_rate of exactly 128000.
  auto r = RunConvert(converter_, clip("tone.wav"), out, "mp3", {{"bitrate", "128k"}});
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(probe(out), "mp3,44100,2");
  auto rate =
      run("ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of "
          "csv=p=0 '" +
          out + "'");
  ASSERT_TRUE(rate);
  EXPECT_EQ(*rate, "128000\n");
  ASSERT_GE(r.progress.size(), 4u);
  EXPECT_EQ(r.progress[0], (std::pair<int, std::string>{10, "Validating FFmpeg installation"}));
  EXPECT_EQ(r.progress[1], (std::pair<int, std::string>{20, "Preparing conversion"}));
  EXPECT_EQ(r.progress[2], (std::pair<int, std::string>{40, "Converting to MP3"}));
  EXPECT_EQ(r.progress.back(), (std::pair<int, std::string>{100, "Conversion completed"}));
  // Entries between the three fixed steps and the final one are FFmpeg's live updates: each says
  // "Converting" and stays within 40 to 95.
  for (std::size_t i = 3; i + 1 < r.progress.size(); ++i) {
    EXPECT_EQ(r.progress[i].second, "Converting");
    EXPECT_GE(r.progress[i].first, 40);
    EXPECT_LE(r.progress[i].first, 95);
  }
}

// A concat script or playlist named .wav is not read as one: nothing it names reaches FFmpeg.
TEST_F(MP3WAV, DisguisedScriptIsRefused) {
  // Text files named .wav that name other files. Each must fail inside the FFmpeg run with the
  // command-failed prefix.
  static const char* const scripts[] = {
      "ffconcat version 1.0\nfile '/etc/passwd'\n",
      "#EXTM3U\n#EXTINF:1,\n/etc/hostname\n",
  };
  for (const char* s : scripts) {
    const std::string in = dir_.Write("list.wav", s);
    const std::string out = dir_.File("list.mp3");
    auto r = RunConvert(converter_, in, out, "mp3");
    ASSERT_FALSE(r.error.ok()) << s;
    EXPECT_EQ(r.error.text().rfind("FFmpeg conversion failed: command failed: ", 0), 0u)
        << r.error.text();
  }
}

// PATH points at an empty directory, so no ffmpeg can be found. Only wav->mp3 needs it; mp3->wav
// decodes in process and must still succeed.
TEST_F(MP3WAV, WithoutFFmpegOnlyWAVToMP3Fails) {
  {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    const std::string missing =
        "FFmpeg is not installed: install it from https://ffmpeg.org/download.html or add it to "
        "the system PATH.";
    EXPECT_EQ(DescribeError(converter_.Validate(clip("tone.wav"), "mp3")), missing);
    EXPECT_TRUE(converter_.Validate(clip("mono.mp3"), "wav").ok());
    auto r = RunConvert(converter_, clip("tone.wav"), dir_.File("t.mp3"), "mp3");
    // The error text is the bare code, and DescribeError turns it into the readable message
    // checked above.
    EXPECT_EQ(r.error.text(), "ERR_FFMPEG_NOT_INSTALLED");
    EXPECT_EQ(DescribeError(r.error), missing);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("t.mp3")));
    r = RunConvert(converter_, clip("mono.mp3"), dir_.File("m.wav"), "wav");
    EXPECT_TRUE(r.error.ok()) << r.error.text();
  }
  // This runs after the block on purpose: ScopedEnv has restored PATH, so ffprobe can be found
  // again.
  EXPECT_EQ(probe(dir_.File("m.wav")), "pcm_s16le,44100,2");
}

// Cancelling a running FFmpeg (played by a script that writes part of the output and waits)
// ends it and everything it started.
TEST_F(MP3WAV, CancelEndsFFmpeg) {
  // The fake ffmpeg takes its last argument as the output and strips the "file:" prefix before
  // writing "part" to it. It then starts a background sleep, writes its own pid, and waits. The
  // pid file tells the test that the script is running.
  TempDir bin;
  const std::string pid = dir_.File("pid");
  testing::WriteScript(bin.path().string(), "ffmpeg",
                       "for a; do out=\"$a\"; done; echo part > \"${out#file:}\"\n"
                       "sleep 100 & echo $$ > '" +
                           pid + "'; wait");
  // The fake directory comes first so its ffmpeg is found before any real one. /usr/bin and /bin
  // keep sleep and the shell tools available.
  ScopedEnv path("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  testing::ConvertRun r;
  // The thread writes r and the main thread reads it only after join.
  std::thread t([&, c = ctx] {
    r = RunConvert(converter_, clip("tone.wav"), dir_.File("t.mp3"), "mp3", nullptr, c);
  });
  // Blocks until the script has written its pid, so the cancel arrives while the fake FFmpeg is
  // running rather than before it starts.
  const long script = testing::WaitForNumberInFile(pid);
  cancel();
  t.join();
  ASSERT_GT(script, 0);
  EXPECT_EQ(r.error.text(), "FFmpeg conversion failed: command failed: signal: killed");
  // SIGKILL reaches the group at once, but the kernel ends its members a moment later.
  EXPECT_TRUE(testing::WaitUntilGroupEmpty(static_cast<pid_t>(script)));
}

}  // namespace
}  // namespace transmuto
