// Hostile inputs through the real converters (FFmpeg, Calibre's ebook-convert and the in-process
// readers): each failure is one short sentence with a code and parameters, and the long text
// behind it is kept as the file's details.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/converters/Registration.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

// Built-in converters go into registry_ before StartApp, so every case runs through the started
// app with them already in place.
class ToolFailuresTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    RegisterBuiltinConverters(registry_);
    StartApp();
  }
};

// The first half of a clip whose index sits at its end: what an interrupted download leaves.
std::string truncatedMp4(const testing::TempDir& dir) {
  const std::string whole = dir.File("whole.mp4");
  // FFmpeg's lavfi test source renders 2 s at 10 fps of 64x64 H.264 frames; if the tool is missing
  // or fails, the empty string returned means no clip, and the test stops at its ASSERT.
  if (!testing::MakeClip("-f lavfi -i testsrc=size=64x64:rate=10:duration=2 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p '" + whole + "'")) {
    return "";
  }
  std::string bytes = testing::ReadFile(whole);
  // Halving drops the tail where the index lives: a 40,000-byte clip keeps its first 20,000 bytes,
  // and FFmpeg then reports the "moov atom" the first case looks for.
  bytes.resize(bytes.size() / 2);
  return bytes;
}

TEST_F(ToolFailuresTest, HostileInputsFailWithACodeAndAShortCause) {
  const std::string truncated = truncatedMp4(dir_);
  ASSERT_FALSE(truncated.empty()) << "FFmpeg could not make the clip";
  // Plain text saved under .mp3 and .epub names, so each reader meets content that does not match
  // the format its extension claims.
  static const std::string kText = "This is just a note, nothing more.\n";
  // For the MP3 and PNG cases in_details is empty, and find("") is always 0, so their details
  // check only needs the details lookup to succeed.
  const struct {
    const char* name;
    std::string content;
    const char* target;
    const char* code;
    nlohmann::ordered_json params;
    const char* sentence;
    const char* in_details;  // a piece of the tool's or reader's own words
  } cases[] = {
      {"truncated.mp4", truncated, "webm", "ERR_INVALID_VIDEO", {{"format", "MP4"}},
       "This file is not a valid MP4 video (it may be damaged or incomplete).",
       "moov atom not found"},
      {"note.mp3", kText, "wav", "ERR_INVALID_AUDIO", {{"format", "MP3"}},
       "This file is not a valid MP3 audio file (it may be damaged or incomplete).", ""},
      {"note.epub", kText, "pdf", "ERR_BOOK_NOT_ZIP", {{"format", "EPUB"}},
       "This is not an EPUB book: it is not a ZIP archive.", "not a zip archive"},
      {"note2.epub", kText, "html", "ERR_BOOK_NOT_ZIP", {{"format", "EPUB"}},
       "This is not an EPUB book: it is not a ZIP archive.", "not a zip archive"},
      {"broken.json", "[{\"a\": 1},\n {\"a\": tru}]", "yaml", "ERR_INVALID_JSON",
       {{"line", 2}, {"column", 11}, {"reason", "invalid literal"}},
       "This is not valid JSON: invalid literal (line 2, column 11).", "failed to parse JSON"},
      {"broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really", "jpg", "ERR_INVALID_IMAGE",
       {{"format", "PNG"}}, "This file is not a valid PNG image (it may be damaged or incomplete).",
       ""},
  };
  for (const auto& c : cases) {
    const std::string input = dir_.Write(std::string("in/") + c.name, c.content);
    // success here only means the task was accepted; each file's own failure is read from the
    // progress once the task has ended.
    Result started = app_->StartConversion({{input}, c.target, dir_.File("out"), nullptr});
    ASSERT_TRUE(started.success) << c.name << " " << started.ToJson().dump();
    const std::string id = (*started.data)["taskId"];
    // A generous ceiling, because real FFmpeg and Calibre runs happen inside this wait.
    ASSERT_TRUE(app_->WaitForTask(id, std::chrono::seconds(240))) << c.name;
    // There is one input per task, so the only file entry is index 0.
    const auto file = app_->conversion().GetProgress(id)->files[0].ToJson();
    EXPECT_EQ(file["status"], "failed") << c.name;
    EXPECT_EQ(file.value("errorCode", ""), c.code) << c.name << " " << file.dump();
    // Compared as dumped ordered_json, so the key order of errorParams must match too: line,
    // column, then reason.
    EXPECT_EQ(file.value("errorParams", nlohmann::ordered_json()).dump(), c.params.dump()) << c.name;
    EXPECT_EQ(file.value("error", ""), c.sentence) << c.name;
    // The long text behind the short sentence is fetched separately, by task id and file index.
    const auto details = app_->GetFileErrorDetails(id, 0).ToJson();
    ASSERT_TRUE(details["success"].get<bool>()) << c.name;
    EXPECT_NE(details["data"]["details"].get<std::string>().find(c.in_details), std::string::npos)
        << c.name << ": " << details.dump();
  }
  // No failed case may leave a partial output: the output folder was either never made or is
  // empty.
  EXPECT_TRUE(!fs::exists(dir_.File("out")) || fs::is_empty(dir_.File("out")));
}

}  // namespace
}  // namespace transmuto
