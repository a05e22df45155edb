// The English sentences of the error codes, and the page's catalogue that says the same in
// both of its languages.
#include "backend/utils/ErrorTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <set>

#include "backend/utils/OutputErrors.h"

namespace transmuto {
namespace {

TEST(ErrorTextsTest, SentencesFillTheirParameters) {
  static const struct {
    AppError app;
    const char* sentence;
  } cases[] = {
      {{"ERR_INVALID_VIDEO", {{"format", "MP4"}}},
       "This file is not a valid MP4 video (it may be damaged or incomplete)."},
      {{"ERR_BOOK_NOT_ZIP", {{"format", "EPUB"}}},
       "This is not an EPUB book: it is not a ZIP archive."},
      {{"ERR_FFMPEG_NOT_INSTALLED", {{"url", "https://ffmpeg.org/download.html"}}},
       "FFmpeg is not installed: install it from https://ffmpeg.org/download.html or add it to "
       "the system PATH."},
      {{"ERR_INVALID_JSON", {{"reason", "invalid literal"}, {"line", 3}, {"column", 14}}},
       "This is not valid JSON: invalid literal (line 3, column 14)."},
      {{"ERR_FILE_TOO_LARGE", {{"size", 524288001}, {"maxSize", 524288000}}},
       "File too large: 524288001"},
      {{"ERR_OUT_OF_MEMORY", {}}, "Not enough memory to convert this file."},
      // A missing parameter stays visible as its placeholder rather than vanishing.
      {{"ERR_FFMPEG_FAILED", {}}, "FFmpeg could not convert this file: {cause}."},
      // A code without a sentence is shown as itself.
      {{"ERR_SOMETHING_NEW", {{"x", 1}}}, "ERR_SOMETHING_NEW"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorSentence(c.app), c.sentence) << c.app.code;
}

TEST(ErrorTextsTest, DescribeGivesOneShortLine) {
  // An empty Error describes as an empty string.
  EXPECT_EQ(DescribeError(Error()), "");
  // The wrapped coded error wins: its code's sentence is shown, not the wrapper's text and not the
  // "banner" details.
  EXPECT_EQ(DescribeError(Error::Wrap("FFmpeg conversion failed",
                                      CodedError("ERR_NO_AUDIO_TRACK", {}, "banner\n"))),
            "This file has no sound track.");
  // Only the first line of a plain error's text is kept.
  EXPECT_EQ(DescribeError(Error::Make("failed to read file: open /x: No such file\nmore")),
            "failed to read file: open /x: No such file");
  // 1000 characters are cut to 300 and followed by "...", 303 in all.
  const std::string described = DescribeError(Error::Make(std::string(1000, 'x')));
  EXPECT_EQ(described.size(), 303u);
  EXPECT_EQ(described.substr(300), "...");
}

// OutputError codes only some errno values: name too long, disk full and no permission get codes,
// while EIO and 0 stay plain, and 0 reads as "unknown error". The text always starts with the
// operation and then the cause.
TEST(ErrorTextsTest, OutputErrorsAreCodedByTheirCause) {
  static const struct {
    int err;
    const char* code;  // empty: stays plain
    const char* text;
  } cases[] = {
      {ENAMETOOLONG, "ERR_OUTPUT_NAME_TOO_LONG", "move /o/x.md: File name too long"},
      {ENOSPC, "ERR_DISK_FULL", "move /o/x.md: No space left on device"},
      {EACCES, "ERR_OUTPUT_NO_PERMISSION", "move /o/x.md: Permission denied"},
      {EIO, "", "move /o/x.md: Input/output error"},
      {0, "", "move /o/x.md: unknown error"},
  };
  for (const auto& c : cases) {
    Error e = OutputError("move /o/x.md", c.err, "/o/x.md");
    EXPECT_EQ(e.text().rfind(c.text, 0), 0u) << e.text();
    const AppError* app = e.AsAppError();
    EXPECT_EQ(app ? app->code : "", c.code) << c.err;
  }
  // EROFS gets the permission sentence too, naming /o, the folder of the output /o/x.
  EXPECT_EQ(DescribeError(OutputError("m", ENAMETOOLONG, "/o/x")), "The output name is too long.");
  EXPECT_EQ(DescribeError(OutputError("m", EROFS, "/o/x")),
            "Permission denied: cannot write the output into /o.");
}

nlohmann::json locale(const std::string& name) {
  // If the catalogue cannot be opened, the EXPECT reports it and parse then throws on the empty
  // stream.
  std::ifstream in(std::string(TRANSMUTO_TESTDATA) + "/../../frontend/src/i18n/locales/" + name);
  EXPECT_TRUE(in.good()) << name;
  return nlohmann::json::parse(in);
}

std::set<std::string> placeholders(const std::string& text) {
  // Only letters between braces count, so "{cause}" gives cause; the set ignores order and
  // repeats.
  static const std::regex kName(R"(\{([A-Za-z]+)\})");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), kName), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// Every code the engine can put on a file has its entry in both catalogues; the English entry
// is the engine's own sentence, and the Chinese one names the same parameters.
TEST(ErrorTextsTest, BothCataloguesHoldEveryCodeWithTheSameParameters) {
  const nlohmann::json en = locale("en-US.json")["error"];
  const nlohmann::json zh = locale("zh-CN.json")["error"];
  // A floor of 30 codes, so an empty template table cannot slip through the loop below unnoticed.
  ASSERT_GE(ErrorTemplates().size(), 30u);
  for (const auto& [code, sentence] : ErrorTemplates()) {
    ASSERT_TRUE(en.contains(code)) << code;
    ASSERT_TRUE(zh.contains(code)) << code;
    EXPECT_EQ(en[code].get<std::string>(), sentence) << code;
    const std::string chinese = zh[code].get<std::string>();
    // The Chinese text must use exactly the English placeholders, neither dropping one nor adding
    // one.
    EXPECT_EQ(placeholders(chinese), placeholders(sentence)) << code;
    // Text equal to the English means the entry was copied, not translated.
    EXPECT_NE(chinese, sentence) << code << " is not translated";
  }
}

}  // namespace
}  // namespace transmuto
