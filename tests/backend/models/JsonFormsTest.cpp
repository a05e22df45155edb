/*
 * Pins the serialized forms of the model types: the Result envelope, Error chains, FileInfo,
 * ConversionOption, FormatInfo, FileConversionStatus, RFC 3339 time text under several time zones,
 * task and progress records, and ConversionRequest decoding. Every check compares dump() output as
 * a string, so key order and the omission of unset fields are part of what is tested. TimeJson
 * changes TZ for a test and restores it in TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "backend/models/ConversionOption.h"
#include "backend/models/FileInfo.h"
#include "backend/models/FormatInfo.h"
#include "backend/models/Result.h"
#include "backend/models/Task.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using nlohmann::ordered_json;

// Ok() with no argument omits "data", but an explicit empty string, empty array or null is
// written. What counts is whether a value was given, not what it holds. Fail omits "params" when
// there are none and keeps them in the order given.
TEST(ResultJson, EnvelopeShapes) {
  struct Case {
    const char* name;
    Result result;
    const char* expected;
  } cases[] = {
      {"success without value", Result::Ok(), R"({"success":true})"},
      {"empty text is kept", Result::Ok(""), R"({"success":true,"data":""})"},
      {"empty list is kept", Result::Ok(ordered_json::array()), R"({"success":true,"data":[]})"},
      {"null data is kept", Result::Ok(nullptr), R"({"success":true,"data":null})"},
      {"code without params", Result::Fail("ERR_NO_FILES"),
       R"({"success":false,"error":{"code":"ERR_NO_FILES"}})"},
      {"params in order",
       Result::Fail("ERR_FILE_TOO_LARGE", {{"size", 524288001}, {"maxSize", 524288000}}),
       R"({"success":false,"error":{"code":"ERR_FILE_TOO_LARGE","params":{"size":524288001,"maxSize":524288000}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.ToJson().dump(), c.expected) << c.name;
  }
}

// When the chain holds an app error, FromError uses its code and params even under a wrapper. A
// plain error gets the fallback code with its text as "reason". The four-argument form uses the
// given key and value as the only param instead.
TEST(ResultJson, FromErrorKeepsAppErrorAndWrapsPlainOnes) {
  Error coded =
      Error::Wrap("outer", Error::App("ERR_UNSUPPORTED_FORMAT", {{"from", "a"}, {"to", "b"}}));
  EXPECT_EQ(
      Result::FromError(coded, "ERR_CONVERSION_FAILED").ToJson().dump(),
      R"({"success":false,"error":{"code":"ERR_UNSUPPORTED_FORMAT","params":{"from":"a","to":"b"}}})");
  EXPECT_EQ(
      Result::FromError(Error::Make("disk full"), "ERR_CONVERSION_FAILED").ToJson().dump(),
      R"({"success":false,"error":{"code":"ERR_CONVERSION_FAILED","params":{"reason":"disk full"}}})");
  EXPECT_EQ(
      Result::FromError(Error::Make("x"), "ERR_FILE_NOT_FOUND", "path", "/a b").ToJson().dump(),
      R"({"success":false,"error":{"code":"ERR_FILE_NOT_FOUND","params":{"path":"/a b"}}})");
}

// text() joins wrapper messages and causes with ": ". AsAppError finds the app error through a
// wrapper. The Is checks look only at the outer error, while the Wraps checks search the whole
// chain. A default-constructed Error counts as ok.
TEST(ErrorValue, TextCausesAndKinds) {
  Error app = Error::App("ERR_FILE_TOO_LARGE", {{"size", 1}});
  EXPECT_EQ(app.text(), "ERR_FILE_TOO_LARGE");
  Error wrapped = Error::Wrap("failed to read file", app);
  EXPECT_EQ(wrapped.text(), "failed to read file: ERR_FILE_TOO_LARGE");
  ASSERT_NE(wrapped.AsAppError(), nullptr);
  EXPECT_EQ(wrapped.AsAppError()->code, "ERR_FILE_TOO_LARGE");
  EXPECT_EQ(wrapped.Cause().text(), "ERR_FILE_TOO_LARGE");

  Error deadline = Error::Wrap("ffmpeg", Error::DeadlineExceeded());
  EXPECT_FALSE(deadline.IsDeadlineExceeded());
  EXPECT_TRUE(deadline.WrapsDeadlineExceeded());
  EXPECT_FALSE(deadline.WrapsCanceled());
  EXPECT_TRUE(Error::Canceled().IsCanceled());
  EXPECT_EQ(Error::Canceled().text(), "context canceled");
  EXPECT_EQ(Error::DeadlineExceeded().text(), "context deadline exceeded");
  EXPECT_TRUE(testing::IsOk(Error()));
  EXPECT_EQ(Error::Make("plain").AsAppError(), nullptr);
}

// "metadata" is left out while it is an empty object. An option always writes "required" but
// leaves out min, max, options and validation until they are set. A status writes "error" only
// when it is set, placed just before "size".
TEST(RecordJson, KeysOrderAndOmissions) {
  FileInfo info{"/in/a.MP3", "a.MP3", 12, "mp3", ordered_json::object()};
  EXPECT_EQ(info.ToJson().dump(),
            R"({"path":"/in/a.MP3","name":"a.MP3","size":12,"format":"mp3"})");
  info.metadata["k"] = 1;
  EXPECT_EQ(info.ToJson().dump(),
            R"({"path":"/in/a.MP3","name":"a.MP3","size":12,"format":"mp3","metadata":{"k":1}})");

  ConversionOption plain;
  plain.key = "quality";
  plain.type = "int";
  plain.label_key = "option.quality.label";
  plain.desc_key = "option.quality.desc";
  plain.default_value = 90;
  EXPECT_EQ(
      plain.ToJson().dump(),
      R"({"key":"quality","type":"int","labelKey":"option.quality.label","descKey":"option.quality.desc","defaultValue":90,"required":false})");
  ConversionOption full = plain;
  full.min = 1;
  full.max = 100.5;
  full.options = {{"128k", "bitrate.128k"}};
  full.validation = "x";
  EXPECT_EQ(
      full.ToJson().dump(),
      R"({"key":"quality","type":"int","labelKey":"option.quality.label","descKey":"option.quality.desc","defaultValue":90,"required":false,"min":1,"max":100.5,"options":[{"value":"128k","labelKey":"bitrate.128k"}],"validation":"x"})");

  FormatInfo fmt{"yaml",
                 "YAML",
                 "data",
                 "category.data",
                 "format.yaml.description",
                 {".yaml", ".yml"},
                 {"json"},
                 "mdi-file-code"};
  EXPECT_EQ(
      fmt.ToJson().dump(),
      R"({"id":"yaml","name":"YAML","category":"data","categoryKey":"category.data","descriptionKey":"format.yaml.description","extensions":[".yaml",".yml"],"canConvertTo":["json"],"icon":"mdi-file-code"})");

  FileConversionStatus f;
  f.input_path = "/a";
  EXPECT_EQ(f.ToJson().dump(),
            R"({"inputPath":"/a","outputPath":"","status":"pending","progress":0,"size":0})");
  f.error = "boom";
  EXPECT_EQ(
      f.ToJson().dump(),
      R"({"inputPath":"/a","outputPath":"","status":"pending","progress":0,"error":"boom","size":0})");
}

class TimeJson : public ::testing::Test {
 protected:
  // Resets the previous override before creating the new one, so each ScopedEnv restores the value
  // it saw and TearDown ends with the original TZ. tzset makes the C library read TZ again.
  void SetTz(const char* tz) {
    env_.reset();
    env_ = std::make_unique<testing::ScopedEnv>("TZ", tz);
    tzset();
  }
  void TearDown() override {
    env_.reset();
    tzset();
  }
  std::unique_ptr<testing::ScopedEnv> env_;
};

// The fraction loses its trailing zeros (123400000 ns becomes .1234) and is left out entirely at
// zero. The plain form never has one. UTC is written as "Z", and other zones as a signed hh:mm
// offset, including +05:30.
TEST_F(TimeJson, Rfc3339WithLocalOffsetAndTrimmedFraction) {
  using namespace std::chrono;
  // 2025-03-02T06:05:09Z.
  const system_clock::time_point base = system_clock::from_time_t(1740895509);
  struct Case {
    const char* tz;
    nanoseconds frac;
    const char* nano;
    const char* plain;
  } cases[] = {
      {"UTC", nanoseconds(0), "2025-03-02T06:05:09Z", "2025-03-02T06:05:09Z"},
      {"Asia/Shanghai", nanoseconds(123400000), "2025-03-02T14:05:09.1234+08:00",
       "2025-03-02T14:05:09+08:00"},
      {"America/New_York", nanoseconds(1), "2025-03-02T01:05:09.000000001-05:00",
       "2025-03-02T01:05:09-05:00"},
      {"Asia/Kolkata", nanoseconds(500000000), "2025-03-02T11:35:09.5+05:30",
       "2025-03-02T11:35:09+05:30"},
  };
  for (const auto& c : cases) {
    SetTz(c.tz);
    const auto t = base + duration_cast<system_clock::duration>(c.frac);
    EXPECT_EQ(FormatRFC3339Nano(t), c.nano) << c.tz;
    EXPECT_EQ(FormatRFC3339(t), c.plain) << c.tz;
  }
}

// The task JSON has no endTime because none was set. The progress record writes endTime once it is
// set, next to startTime, and both are taken from the wall field.
TEST_F(TimeJson, TaskAndProgressOmitEndTimeUntilSet) {
  SetTz("UTC");
  ConversionTask task;
  task.id = "task-1";
  task.files.resize(1);
  task.files[0].input_path = "/a";
  task.total_files = 1;
  task.start_time.wall = std::chrono::system_clock::from_time_t(1740895509);
  EXPECT_EQ(
      task.ToJson().dump(),
      R"({"id":"task-1","status":"pending","files":[{"inputPath":"/a","outputPath":"","status":"pending","progress":0,"size":0}],"totalFiles":1,"successCount":0,"failedCount":0,"startTime":"2025-03-02T06:05:09Z","cancelledCount":0})");
  ConversionProgress p;
  p.task_id = "task-1";
  p.status = "completed";
  p.overall_progress = 100;
  p.start_time = task.start_time;
  p.end_time = task.start_time;
  EXPECT_EQ(
      p.ToJson().dump(),
      R"({"taskId":"task-1","status":"completed","overallProgress":100,"currentFile":"","message":"","files":[],"totalFiles":0,"successCount":0,"failedCount":0,"startTime":"2025-03-02T06:05:09Z","endTime":"2025-03-02T06:05:09Z","cancelledCount":0,"weightedProgress":0,"elapsedMs":0})");
}

// A missing "options" stays null and does not cause an error. A top level that is not an object, a
// "files" that is not a list of strings, or a wrongly typed targetFormat, options or outputDir
// makes FromJson return a failed result.
TEST(RequestJson, DecodesAndRejectsWrongShapes) {
  auto ok = ConversionRequest::FromJson(nlohmann::json::parse(
      R"({"files":["/a","/b"],"targetFormat":"csv","outputDir":"/o","options":{"delimiter":";"}})"));
  ASSERT_TRUE(testing::IsOk(ok));
  EXPECT_EQ(ok->files.size(), 2u);
  EXPECT_EQ(ok->target_format, "csv");
  EXPECT_EQ(ok->options["delimiter"], ";");
  auto no_options = ConversionRequest::FromJson(nlohmann::json::parse(R"({"files":[]})"));
  ASSERT_TRUE(testing::IsOk(no_options));
  EXPECT_TRUE(no_options->options.is_null());

  const char* bad[] = {R"([1])",
                       R"({"files":"a"})",
                       R"({"files":[1]})",
                       R"({"targetFormat":3})",
                       R"({"options":[1]})",
                       R"({"outputDir":{}})"};
  for (const char* b : bad) {
    EXPECT_FALSE(ConversionRequest::FromJson(nlohmann::json::parse(b)).ok()) << b;
  }
}

}  // namespace
}  // namespace transmuto
