/*
 * Builds a Registry with RegisterBuiltinConverters and checks its media side: which converter
 * answers each source and target pair, how many format entries fall under the audio and video
 * categories, the exact JSON of several format records, and the order of records in Formats().
 * Each test builds its own Registry, so the tests share no state. A format that has records in two
 * categories, such as GIF, is checked for both its JSON and its position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backend/converters/Registration.h"
#include "backend/converters/Registry.h"

namespace transmuto {
namespace {

// Turns a lookup into one comparable string: the converter's name, "none" when GetConverter fails,
// or "?" when the result is not a BaseConverter. That lets one table state all three outcomes.
std::string servedBy(const Registry& r, const std::string& from, const std::string& to) {
  auto c = r.GetConverter(from, to);
  if (!c.ok()) return "none";
  const auto* base = dynamic_cast<const BaseConverter*>(c->get());
  return base == nullptr ? "?" : base->GetName();
}

// Where more than one converter could handle a pair, the table pins which one the registry
// returns. mp3 and wav go to the dedicated MP3/WAV converter, not to the universal audio one. The
// uppercase "MP4" row shows that lookups are case-sensitive.
TEST(MediaRegistration, WhichConverterServesEachPair) {
  Registry r;
  RegisterBuiltinConverters(r);
  static const struct {
    const char* from;
    const char* to;
    const char* name;
  } cases[] = {
      {"mp3", "wav", "MP3/WAV Converter"},
      {"wav", "mp3", "MP3/WAV Converter"},
      {"gif", "mp4", "Universal Video Converter"},
      {"mp4", "gif", "Universal Video Converter"},
      {"flac", "wav", "Universal Audio Converter"},
      {"wav", "m4a", "Universal Audio Converter"},
      {"mp3", "opus", "Universal Audio Converter"},
      {"mkv", "mp3", "Video to Audio Extractor"},
      {"flv", "opus", "Video to Audio Extractor"},
      {"webm", "gif", "Universal Video Converter"},
      {"gif", "flv", "Universal Video Converter"},
      {"gif", "png", "Universal Image Converter"},
      {"mp4", "m4a", "none"},
      {"gif", "mp3", "none"},
      {"MP4", "mkv", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(servedBy(r, c.from, c.to), c.name) << c.from << "->" << c.to;
  }
  std::map<std::string, int> per_category;
  // Each entry returned adds one to the count of its category, so a format listed under two
  // categories counts once in each.
  for (const auto& p : r.GetAllFormatsWithCategory()) ++per_category[p.category];
  EXPECT_EQ(per_category["audio"], 42);
  EXPECT_EQ(per_category["video"], 78);
}

TEST(MediaRegistration, FormatRecords) {
  Registry r;
  RegisterBuiltinConverters(r);
  std::map<std::string, std::string> records;
  std::vector<std::string> order;
  // Formats() can hold more than one record for the same id. records keeps the JSON of the last
  // record seen for an id, which is why GIF's expected JSON is its video record, while order keeps
  // every occurrence.
  for (const auto& f : r.Formats()) {
    records[f.id] = f.ToJson().dump();
    order.push_back(f.id);
  }
  static const struct {
    const char* id;
    const char* json;
  } cases[] = {
      {"aac",
       R"({"id":"aac","name":"AAC","category":"audio","categoryKey":"category.audio","descriptionKey":"format.aac.description","extensions":[".aac"],"canConvertTo":["mp3","flac","ogg","opus","m4a","wav"],"icon":"mdi-file-music"})"},
      {"ogg",
       R"({"id":"ogg","name":"OGG Vorbis","category":"audio","categoryKey":"category.audio","descriptionKey":"format.ogg.description","extensions":[".ogg"],"canConvertTo":["mp3","aac","flac","opus","m4a","wav"],"icon":"mdi-file-music"})"},
      {"m4a",
       R"({"id":"m4a","name":"M4A","category":"audio","categoryKey":"category.audio","descriptionKey":"format.m4a.description","extensions":[".m4a"],"canConvertTo":["mp3","aac","flac","ogg","opus","wav"],"icon":"mdi-file-music"})"},
      {"gif",
       R"({"id":"gif","name":"GIF","category":"video","categoryKey":"category.video","descriptionKey":"format.gif.description","extensions":[".gif"],"canConvertTo":["mp4","avi","mkv","mov","webm","flv"],"icon":"mdi-file-gif-box"})"},
      {"mp4",
       R"({"id":"mp4","name":"MP4","category":"video","categoryKey":"category.video","descriptionKey":"format.mp4.description","extensions":[".mp4"],"canConvertTo":["gif","avi","mkv","mov","webm","flv"],"icon":"mdi-file-video"})"},
      {"webm",
       R"({"id":"webm","name":"WEBM","category":"video","categoryKey":"category.video","descriptionKey":"format.webm.description","extensions":[".webm"],"canConvertTo":["mp4","avi","mkv","mov","flv","gif"],"icon":"mdi-file-video"})"},
      {"flv",
       R"({"id":"flv","name":"FLV","category":"video","categoryKey":"category.video","descriptionKey":"format.flv.description","extensions":[".flv"],"canConvertTo":["mp4","avi","mkv","mov","webm","gif"],"icon":"mdi-file-video"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(records[c.id], c.json) << c.id;
  // The audio records come first; GIF keeps the place of its first (image) record and the
  // video records follow SVG's.
  auto pos = [&](const std::string& id) {
    // Index of the first occurrence, so GIF is placed by its image record; an id that is absent
    // gives order.size().
    return std::find(order.begin(), order.end(), id) - order.begin();
  };
  EXPECT_EQ(pos("aac"), 0);
  EXPECT_LT(pos("m4a"), pos("txt"));
  EXPECT_LT(pos("gif"), pos("svg"));
  static const char* kVideoOrder[] = {"svg", "mp4", "avi", "mkv", "mov", "webm", "flv"};
  // Each id must sit directly after the one before it, so svg, mp4, avi, mkv, mov, webm and flv
  // form one unbroken run.
  for (std::size_t i = 1; i < std::size(kVideoOrder); ++i) {
    EXPECT_EQ(pos(kVideoOrder[i]), pos(kVideoOrder[i - 1]) + 1) << kVideoOrder[i];
  }
}

}  // namespace
}  // namespace transmuto
