/*
 * Tests the converter Registry: how splitKey parses "from->to" keys, which registration wins a
 * pair, and exact-case lookup with its error JSON. It also covers how the pair and format lists
 * treat odd keys and repeated ids. Finally, the built-in registration must serve each listed pair
 * once, with the expected categories, icons and format order.
 */
#include <gtest/gtest.h>

#include <set>

#include "backend/converters/Registration.h"
#include "backend/converters/Registry.h"
#include "tests/support/FakeConverter.h"

namespace transmuto {
namespace {

using testing::FakeConverter;

// splitKey splits at the first "->": "a->b->c" keeps "b->c" as target, and "a-->b" gives "a-" and
// "b". An empty side or no arrow gives nothing.
TEST(SplitKey, Table) {
  static const struct {
    const char* key;
    bool ok;
    const char* from;
    const char* to;
  } cases[] = {
      {"mp3->wav", true, "mp3", "wav"}, {"a->b->c", true, "a", "b->c"}, {"->wav", false, "", ""},
      {"mp3->", false, "", ""},         {"mp3wav", false, "", ""},      {"->", false, "", ""},
      {"a-->b", true, "a-", "b"},
  };
  for (const auto& c : cases) {
    auto got = splitKey(c.key);
    ASSERT_EQ(got.has_value(), c.ok) << c.key;
    if (got) {
      EXPECT_EQ(got->first, c.from) << c.key;
      EXPECT_EQ(got->second, c.to) << c.key;
    }
  }
}

// Both converters register mp3->wav and wav->mp3; the later one takes them while flac->wav stays
// with the first, so three distinct keys are counted.
TEST(Registry, LaterRegistrationWinsAndLookupIsExact) {
  Registry r;
  auto audio = std::make_shared<FakeConverter>(
      "audio", std::vector<std::string>{"mp3->wav", "wav->mp3", "flac->wav"}, "audio", "mdi-a");
  auto mp3wav = std::make_shared<FakeConverter>(
      "mp3wav", std::vector<std::string>{"mp3->wav", "wav->mp3"}, "audio", "mdi-b");
  r.Register(audio);
  r.Register(mp3wav);
  EXPECT_EQ(r.GetConverter("mp3", "wav").value().get(), mp3wav.get());
  EXPECT_EQ(r.GetConverter("flac", "wav").value().get(), audio.get());

  // Lookup does not fold case: "MP3" misses, and the error carries the formats as asked.
  auto miss = r.GetConverter("MP3", "wav");
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error().AsAppError()->ToJson().dump(),
            R"({"code":"ERR_UNSUPPORTED_FORMAT","params":{"from":"MP3","to":"wav"}})");
  EXPECT_EQ(r.PairCount(), 3u);
}

TEST(Registry, PairListSkipsKeysThatDoNotSplit) {
  Registry r;
  r.Register(std::make_shared<FakeConverter>(
      "odd", std::vector<std::string>{"a->b", "noarrow", "->x", "y->"}, "image", "mdi-i"));
  // Lookup with "y" and an empty target still finds the "y->" converter, but the pair list keeps
  // only keys splitKey accepts, so only a->b is listed.
  EXPECT_TRUE(r.GetConverter("y", "").ok()) << "an odd key is still served";
  auto pairs = r.GetAllFormatsWithCategory();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].ToJson().dump(), R"({"from":"a","to":"b","category":"image","icon":"mdi-i"})");
}

// Registering "txt" again replaces its content (category ebook, target epub) but keeps its first
// place before gif; the keys are derived from id and category.
TEST(Registry, FormatListKeepsFirstPositionAndLastContent) {
  Registry r;
  r.RegisterFormat(MakeFormat("txt", "TXT", "document", {".txt"}, {"txt"}, "mdi-file-document"));
  r.RegisterFormat(MakeFormat("gif", "GIF", "image", {".gif"}, {"png"}, "mdi-file-image"));
  r.RegisterFormat(MakeFormat("txt", "TXT", "ebook", {".txt"}, {"epub"}, "mdi-file-document"));
  auto formats = r.Formats();
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].id, "txt");
  EXPECT_EQ(formats[0].category, "ebook");
  EXPECT_EQ(formats[0].category_key, "category.ebook");
  EXPECT_EQ(formats[0].description_key, "format.txt.description");
  EXPECT_EQ(formats[0].can_convert_to, std::vector<std::string>{"epub"});
  EXPECT_EQ(formats[1].id, "gif");
}

// Pairs must be unique, their number must equal PairCount, and each must split back into a lookup
// that succeeds.
TEST(Registry, BuiltinRegistrationServesEveryListedPairOnce) {
  Registry r;
  RegisterBuiltinConverters(r);
  auto pairs = r.GetAllFormatsWithCategory();
  std::set<std::string> keys;
  for (const auto& p : pairs) EXPECT_TRUE(keys.insert(p.from + "->" + p.to).second);
  EXPECT_EQ(keys.size(), r.PairCount());
  for (const auto& key : keys) {
    auto parts = splitKey(key);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(r.GetConverter(parts->first, parts->second).ok()) << key;
  }
}

}  // namespace
}  // namespace transmuto

namespace transmuto {
namespace {

// Each listed data and document pair must be served with its category and icon, csv->yaml must not
// be served, and the other formats must come in the listed order.
TEST(Registration, DataGroupsInOrder) {
  Registry r;
  RegisterBuiltinConverters(r);
  static const struct {
    const char* from;
    const char* to;
    const char* category;
    const char* icon;
  } served[] = {
      {"txt", "txt", "data", "mdi-text"},
      {"json", "csv", "data", "mdi-code-json"},
      {"csv", "json", "data", "mdi-code-json"},
      {"json", "yaml", "data", "mdi-code-braces"},
      {"yaml", "json", "data", "mdi-code-braces"},
      {"json", "yml", "data", "mdi-code-braces"},
      {"yml", "json", "data", "mdi-code-braces"},
      {"md", "docx", "document", "mdi-file-word"},
      {"markdown", "docx", "document", "mdi-file-word"},
      {"md", "html", "document", "mdi-language-markdown"},
      {"markdown", "html", "document", "mdi-language-markdown"},
  };
  for (const auto& s : served) {
    auto c = r.GetConverter(s.from, s.to);
    ASSERT_TRUE(c.ok()) << s.from << "->" << s.to;
    EXPECT_EQ((*c)->GetCategory(), s.category);
    EXPECT_EQ((*c)->GetIcon(), s.icon);
  }
  EXPECT_FALSE(r.GetConverter("csv", "yaml").ok());
  // The data and image records in their order (the audio and video ones are checked with
  // their converters).
  static const std::set<std::string> kMedia = {"aac", "flac", "ogg", "opus", "m4a",  "mp3", "wav",
                                               "mp4", "avi",  "mkv", "mov",  "webm", "flv"};
  std::vector<std::string> ids;
  FormatInfo yaml;
  for (const auto& f : r.Formats()) {
    if (kMedia.count(f.id) == 0) ids.push_back(f.id);
    if (f.id == "yaml") yaml = f;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"txt", "json", "csv", "yaml", "md", "html", "docx",
                                           "ico", "jpeg", "png", "bmp", "webp", "gif", "svg",
                                           "epub", "mobi", "azw3", "rtf", "fb2"}));
  // The yaml record, with both extensions and json as its only target, pins the camelCase JSON
  // field names.
  EXPECT_EQ(
      yaml.ToJson().dump(),
      R"({"id":"yaml","name":"YAML","category":"data","categoryKey":"category.data","descriptionKey":"format.yaml.description","extensions":[".yaml",".yml"],"canConvertTo":["json"],"icon":"mdi-file-code"})");
}

}  // namespace
}  // namespace transmuto
