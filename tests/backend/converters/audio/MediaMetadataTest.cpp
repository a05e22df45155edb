// Tags, chapters and cover art through the FFmpeg converters, read back with ffprobe: a tagged
// MP3 with a cover and two chapters, a WAV with INFO tags, and a QuickTime film with a location
// tag, each converted with each "metadata" choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/converters/audio/MP3WAVConverter.h"
#include "backend/converters/audio/UniversalAudioConverter.h"
#include "backend/converters/video/UniversalVideoConverter.h"
#include "backend/converters/video/VideoToAudioConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// What ffprobe reads: every tag of the file and of its streams (keys in lower case, since
// Matroska writes them in upper case), the chapters, and the picture streams.
struct Probed {
  // Tags from the format and from every stream are merged into this one map. If two owners carry
  // the same key, the later stream's value overwrites the earlier one.
  std::map<std::string, std::string> tags;
  int chapters = 0;
  int pictures = 0;      // streams marked as attached pictures (cover art)
  int videoStreams = 0;  // every video stream, covers included
  bool audio = false;
};

// Casts to unsigned char before std::tolower, since passing a negative char to it is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// stderr is discarded. If ffprobe fails, the output is empty, and parsing with exceptions off
// yields a discarded value. The function then returns a zeroed Probed, so the checks fail instead
// of throwing.
Probed probe(const std::string& path) {
  Probed p;
  const std::string cmd = "ffprobe -v error -show_format -show_streams -show_chapters -of json '" +
                          path + "' 2>/dev/null";
  std::string out;
  if (std::FILE* f = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    pclose(f);
  }
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded()) return p;
  auto addTags = [&](const nlohmann::json& owner) {
    // Owners without "tags" get an empty object, and non-string tag values are skipped.
    const nlohmann::json tags = owner.value("tags", nlohmann::json::object());
    for (auto it = tags.begin(); it != tags.end(); ++it) {
      if (it->is_string()) p.tags[lower(it.key())] = it->get<std::string>();
    }
  };
  addTags(j.value("format", nlohmann::json::object()));
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    addTags(s);
    const std::string type = s.value("codec_type", "");
    if (type == "audio") p.audio = true;
    if (type != "video") continue;
    ++p.videoStreams;
    // Only video streams with attached_pic set to 1 count as covers, so a film's own video stream
    // raises videoStreams but not pictures.
    if (s.value("disposition", nlohmann::json::object()).value("attached_pic", 0) == 1)
      ++p.pictures;
  }
  // A file without a "chapters" array counts as 0 chapters.
  p.chapters = static_cast<int>(j.value("chapters", nlohmann::json::array()).size());
  return p;
}

// Matches any key that contains "location", not only the exact key, so location tags stored under
// longer names still count.
bool hasLocation(const Probed& p) {
  for (const auto& [k, v] : p.tags) {
    if (k.find("location") != std::string::npos) return true;
  }
  return false;
}

// The same value is written into the fixtures and compared when they are read back.
constexpr char kLocation[] = "+48.8577+002.2950/";

class MediaMetadata : public ::testing::Test {
 protected:
  // Three fixtures share one ffmetadata file. It holds title, artist and location, plus two
  // chapters in milliseconds (0 to 1000 and 1000 to 2000). The MP3 and the film take the tags and
  // chapters from it, and the WAV carries only title and artist.
  void SetUp() override {
    const std::string meta = dir_.Write(
        "meta.txt", std::string(";FFMETADATA1\ntitle=Song Title\nartist=The Artist\nlocation=") +
                        kLocation +
                        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Main\n");
    const std::string cover = dir_.File("cover.png");
    ASSERT_TRUE(
        testing::MakeClip("-f lavfi -i testsrc=size=64x64:rate=1 -frames:v 1 '" + cover + "'"));
    song_ = dir_.File("song.mp3");
    // The cover is copied, not re-encoded, and marked attached_pic. ID3v2.3 lets the MP3 carry the
    // picture and the chapters.
    ASSERT_TRUE(testing::MakeClip(
        "-f lavfi -i sine=frequency=440:duration=2 -i '" + cover + "' -f ffmetadata -i '" + meta +
        "' -map 0:a -map 1:v -map_metadata 2 -map_chapters 2 -c:a libmp3lame -c:v copy "
        "-disposition:v attached_pic -id3v2_version 3 '" +
        song_ + "'"));
    film_ = dir_.File("film.mov");
    ASSERT_TRUE(testing::MakeClip(
        "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i sine=duration=2 "
        "-f ffmetadata -i '" +
        meta +
        "' -map 0 -map 1 -map_metadata 2 -map_chapters 2 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
        film_ + "'"));
    wave_ = dir_.File("take.wav");
    ASSERT_TRUE(
        testing::MakeClip("-f lavfi -i sine=duration=1 -metadata title='Song Title' "
                          "-metadata artist='The Artist' '" +
                          wave_ + "'"));
  }

  testing::TempDir dir_;
  std::string song_, film_, wave_;
};

// Checks the fixtures first, so a failure later points at a converter and not at the clip
// generation.
TEST_F(MediaMetadata, TheFixturesCarryWhatTheCasesLookFor) {
  Probed song = probe(song_);
  EXPECT_EQ(song.tags["title"], "Song Title");
  EXPECT_EQ(song.tags["location"], kLocation);
  EXPECT_EQ(song.chapters, 2);
  EXPECT_EQ(song.pictures, 1);
  Probed film = probe(film_);
  EXPECT_EQ(film.tags["location"], kLocation);
  EXPECT_EQ(film.chapters, 2);
  EXPECT_EQ(probe(wave_).tags["artist"], "The Artist");
}

struct Case {
  const char* target;
  const char* mode;
  bool tags;      // title and artist
  bool location;  // the location tag
  int chapters;   // -1: the target holds none, whatever the choice
  bool cover;
};

void check(const Converter& converter, const std::string& in, const std::string& out,
           const Case& c) {
  // Labels every failure inside this call with its target and mode.
  SCOPED_TRACE(std::string(c.target) + " " + c.mode);
  auto r = testing::RunConvert(converter, in, out, c.target, {{"metadata", c.mode}});
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  const Probed p = probe(out);
  EXPECT_TRUE(p.audio);
  // When tags is true, the exact values must be present. When it is false, a tag that is absent or
  // holds a different value both pass.
  EXPECT_EQ(p.tags.count("title") == 1 && p.tags.at("title") == "Song Title", c.tags);
  EXPECT_EQ(p.tags.count("artist") == 1 && p.tags.at("artist") == "The Artist", c.tags);
  EXPECT_EQ(hasLocation(p), c.location);
  // A chapters value of -1 skips the check for targets whose chapter handling is left open.
  if (c.chapters >= 0) {
    EXPECT_EQ(p.chapters, c.chapters);
  }
  EXPECT_EQ(p.pictures, c.cover ? 1 : 0);
}

// removeAll drops tags, location, chapters and the cover. removeLocation keeps everything else.
// WAV loses the location even with "keep", and only m4a and flac keep a cover.
TEST_F(MediaMetadata, SongToEachTargetWithEachChoice) {
  static const Case cases[] = {
      {"m4a", "keep", true, true, 2, true},
      {"m4a", "removeLocation", true, false, 2, true},
      {"m4a", "removeAll", false, false, 0, false},
      {"flac", "keep", true, true, -1, true},
      {"flac", "removeLocation", true, false, -1, true},
      {"flac", "removeAll", false, false, -1, false},
      {"ogg", "keep", true, true, -1, false},
      {"ogg", "removeLocation", true, false, -1, false},
      {"ogg", "removeAll", false, false, 0, false},
      {"opus", "keep", true, true, 2, false},
      {"opus", "removeAll", false, false, 0, false},
      {"wav", "keep", true, false, -1, false},
      {"aac", "removeAll", false, false, 0, false},
  };
  UniversalAudioConverter converter;
  for (const Case& c : cases) {
    const std::string out = dir_.File(std::string("song-") + c.mode + "." + c.target);
    check(converter, song_, out, c);
    // A target without pictures gets no video stream in place of the cover.
    if (std::string(c.target) != "m4a" && std::string(c.target) != "flac") {
      EXPECT_EQ(probe(out).videoStreams, 0) << c.target << " " << c.mode;
    }
  }
}

// A source without a cover: the optional picture mapping finds nothing and the run succeeds.
TEST_F(MediaMetadata, ASourceWithoutCoverStillConverts) {
  UniversalAudioConverter converter;
  // The WAV fixture has no location, chapters or cover, so even "keep" expects none of them. The
  // optional picture mapping must not fail on a source without a picture.
  check(converter, wave_, dir_.File("take.flac"), {"flac", "keep", true, false, -1, false});
  check(converter, wave_, dir_.File("take.m4a"), {"m4a", "removeAll", false, false, 0, false});
  MP3WAVConverter mp3;
  check(mp3, wave_, dir_.File("take.mp3"), {"mp3", "keep", true, false, 0, false});
  check(mp3, wave_, dir_.File("bare.mp3"), {"mp3", "removeAll", false, false, 0, false});
}

TEST_F(MediaMetadata, FilmToVideoWithEachChoice) {
  static const Case cases[] = {
      {"mp4", "keep", true, true, 2, false},
      {"mp4", "removeLocation", true, false, 2, false},
      {"mp4", "removeAll", false, false, 0, false},
      {"mkv", "keep", true, true, 2, false},
      {"mkv", "removeLocation", true, false, 2, false},
      {"mkv", "removeAll", false, false, 0, false},
      {"mov", "removeLocation", true, false, 2, false},
  };
  // The film has no cover, so each video output must hold exactly one video stream, its own.
  UniversalVideoConverter converter;
  for (const Case& c : cases) {
    const std::string out = dir_.File(std::string("film-") + c.mode + "." + c.target);
    check(converter, film_, out, c);
    EXPECT_EQ(probe(out).videoStreams, 1);
  }
}

TEST_F(MediaMetadata, FilmSoundTrackWithEachChoice) {
  static const Case cases[] = {
      {"mp3", "keep", true, true, 2, false},
      {"mp3", "removeLocation", true, false, 2, false},
      {"mp3", "removeAll", false, false, 0, false},
      {"flac", "keep", true, true, -1, false},
  };
  // The sound track keeps the film's tags and chapters but no video stream at all.
  VideoToAudioConverter converter;
  for (const Case& c : cases) {
    const std::string out = dir_.File(std::string("track-") + c.mode + "." + c.target);
    check(converter, film_, out, c);
    EXPECT_EQ(probe(out).videoStreams, 0);
  }
}

}  // namespace
}  // namespace transmuto
