/*
 * Drives the bridge's JSON entry point, InvokeJson, with a method name and a JSON array of
 * arguments, and compares each reply against exact expected text. The fixture registers one fake
 * converter from a to b with a single integer option, plus three format records, and then starts
 * the app, so every test sees the same registry. A recording shell stands in for the dialogs and
 * for URL opening. Its canned replies feed SelectFiles and the folder pickers, and the URLs and
 * titles it records are checked afterwards. The tests cover success and error shapes, argument
 * checking, and a full conversion read back through progress, history and deletion.
 */
#include <gtest/gtest.h>

#include "backend/services/Bridge.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeConverter.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class BridgeTest : public testing::EngineFixture {
 protected:
  // The base SetUp runs first so registry_, shell_ and dir_ exist. Everything is registered before
  // StartApp, so the started app sees the fake converter and all three format records.
  void SetUp() override {
    EngineFixture::SetUp();
    // The fake converts only a to b. The expected GetSupportedFormats reply shows that this pair
    // is reported with the fake's own category, data, and icon, mdi-x.
    auto fake = std::make_shared<testing::FakeConverter>("fake", std::vector<std::string>{"a->b"},
                                                         "data", "mdi-x");
    // One integer option with default 90 in the range 1 to 100. GetConversionOptions for a to b
    // must send it with camelCase keys such as labelKey and with required false.
    ConversionOption q;
    q.key = "quality";
    q.type = "int";
    q.label_key = "option.quality.label";
    q.desc_key = "option.quality.desc";
    q.default_value = 90;
    q.min = 1;
    q.max = 100;
    fake->options_ = {q};
    registry_.Register(fake);
    // "a" registered by two categories: the later record replaces the earlier in its place.
    registry_.RegisterFormat({"a", "A", "document", "category.document", "format.a.description",
                              {".a"}, {"c"}, "mdi-y"});
    // b has two extensions and no targets. The expected reply keeps the extension order .b, .bb
    // and gives canConvertTo as an empty array.
    registry_.RegisterFormat({"b", "B", "data", "category.data", "format.b.description",
                              {".b", ".bb"}, {}, "mdi-z"});
    // Because this record takes the first one's place, GetFormats lists a before b, in the data
    // category, with canConvertTo b and icon mdi-x rather than c and mdi-y.
    registry_.RegisterFormat({"a", "A", "data", "category.data", "format.a.description",
                              {".a"}, {"b"}, "mdi-x"});
    StartApp();
  }
  // Returns the raw reply text rather than parsed JSON, so exact comparisons also check key order.
  std::string call(const std::string& method, const std::string& args) {
    return bridge_->InvokeJson(method, args);
  }
};

// Each method is called with well-formed arguments, and the reply must match byte for byte. Some
// methods appear twice, once for success and once for a refusal.
TEST_F(BridgeTest, MethodsAnswerTheirShapes) {
  // The file holds five bytes, so size is 5 in every file description below. missing is a path
  // that is never written.
  const auto file = dir_.Write("in/x.a", "12345");
  const auto missing = dir_.File("nope.a");
  // SelectFiles gets both paths from the shell, but the expected reply lists only the existing
  // file. DescribeFiles, further down, reports the missing one as refused.
  shell_->files_reply = {file, missing};
  // An empty folder reply gives success with empty data for both folder pickers, not an error.
  shell_->folder_reply = "";
  struct Case {
    std::string method;
    std::string args;
    std::string want;
  } cases[] = {
      {"GetAppInfo", "[]",
       R"({"success":true,"data":{"name":"Transmuto","version":"1.0.0","versionCode":100,"productID":1}})"},
      {"GetSupportedFormats", "[]",
       R"({"success":true,"data":[{"from":"a","to":"b","category":"data","icon":"mdi-x"}]})"},
      {"GetFormats", "[]",
       R"({"success":true,"data":[)"
       R"({"id":"a","name":"A","category":"data","categoryKey":"category.data",)"
       R"("descriptionKey":"format.a.description","extensions":[".a"],"canConvertTo":["b"],)"
       R"("icon":"mdi-x"},)"
       R"({"id":"b","name":"B","category":"data","categoryKey":"category.data",)"
       R"("descriptionKey":"format.b.description","extensions":[".b",".bb"],"canConvertTo":[],)"
       R"("icon":"mdi-z"}]})"},
      {"ValidateConversion", R"(["a","b"])", R"({"success":true})"},
      {"ValidateConversion", R"(["A","b"])",
       R"({"success":false,"error":{"code":"ERR_UNSUPPORTED_FORMAT","params":{"from":"A","to":"b"}}})"},
      {"GetConversionOptions", R"(["a","b"])",
       R"({"success":true,"data":[{"key":"quality","type":"int","labelKey":"option.quality.label","descKey":"option.quality.desc","defaultValue":90,"required":false,"min":1,"max":100}]})"},
      {"GetConversionOptions", R"(["b","a"])",
       R"({"success":false,"error":{"code":"ERR_UNSUPPORTED_FORMAT","params":{"from":"b","to":"a"}}})"},
      {"GetFileInfo", json::array({file}).dump(),
       R"({"success":true,"data":{"path":")" + file + R"(","name":"x.a","size":5,"format":"a"}})"},
      {"GetFileInfo", json::array({missing}).dump(),
       R"({"success":false,"error":{"code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing +
           R"("}}})"},
      {"SelectFiles", "[]",
       R"({"success":true,"data":[{"path":")" + file +
           R"(","name":"x.a","size":5,"format":"a"}]})"},
      {"SelectOutputDirectory", "[]", R"({"success":true,"data":""})"},
      {"OpenOutputFolder", R"([""])",
       R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"Path is empty"}}})"},
      {"OpenOutputFolder", R"(["/no/such dir #1"])", R"({"success":true})"},
      {"GetConversionProgress", R"(["task-1"])",
       R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"Task not found"}}})"},
      {"CancelConversion", R"(["task-1"])",
       R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"task not found or already completed"}}})"},
      {"GetConversionHistory", "[10, 0]", R"({"success":true,"data":null,"total":0})"},
      {"GetConversionHistory", "[10.0, 0]", R"({"success":true,"data":null,"total":0})"},
      {"GetFileErrorDetails", R"(["task-1", 0])",
       R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"no error )"
       R"(details for this file"}}})"},
      {"ClearConversionHistory", "[]", R"({"success":true})"},
      {"DeleteHistoryItem", R"(["task-1"])", R"({"success":true})"},
      {"StartConversion", R"([{"files":[],"targetFormat":"b"}])",
       R"({"success":false,"error":{"code":"ERR_NO_FILES"}})"},
      {"DescribeFiles", json::array({json::array({file, missing})}).dump(),
       R"({"success":true,"data":{"files":[{"path":")" + file +
           R"(","name":"x.a","size":5,"format":"a"}],"refused":[{"path":")" + missing +
           R"(","code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing + R"("}}]}})"},
      {"SelectInputFolder", "[]", R"({"success":true,"data":""})"},
  };
  for (const auto& c : cases) {
    // Streaming the method and arguments into the failure message names the case that broke.
    EXPECT_EQ(call(c.method, c.args), c.want) << c.method << " " << c.args;
  }
  EXPECT_EQ(shell_->urls(), std::vector<std::string>{"file:///no/such dir #1"});
  // One title per dialog, in call order, shows that SelectFiles, SelectOutputDirectory and
  // SelectInputFolder each opened exactly one dialog.
  EXPECT_EQ(shell_->titles(),
            (std::vector<std::string>{"Select Files", "Select Output Directory", "Select Folder"}));
}

// An error string from the shell's dialog comes back as ERR_FILE_NO_PERMISSION, with that text as
// the reason. File and folder pickers are treated alike.
TEST_F(BridgeTest, DialogFailuresAreNoPermission) {
  shell_->dialog_error = "portal unavailable";
  const std::string want =
      R"({"success":false,"error":{"code":"ERR_FILE_NO_PERMISSION","params":{"reason":"portal unavailable"}}})";
  EXPECT_EQ(call("SelectFiles", "[]"), want);
  EXPECT_EQ(call("SelectOutputDirectory", "[]"), want);
}

// Each malformed call gets ERR_INVALID_REQUEST with a reason naming the method and the argument at
// fault. The string "10", 1.5 and 1e20 are all refused as whole numbers, while 10.0 was accepted
// in the first test. Non-array arguments and unparseable text are refused before the argument
// count is checked.
TEST_F(BridgeTest, WrongShapesAreInvalidRequestsNeverCrashes) {
  struct Case {
    std::string method;
    std::string args;
    std::string reason;
  } cases[] = {
      {"NoSuchMethod", "[]", "unknown method: NoSuchMethod"},
      {"GetFileInfo", "[]", "GetFileInfo: expected 1 argument, got 0"},
      {"GetFileInfo", "[42]", "GetFileInfo: argument 1 must be a text"},
      {"GetFileInfo", R"({"path":"x"})", "GetFileInfo: arguments must be a JSON array"},
      {"GetConversionHistory", R"(["10", 0])",
       "GetConversionHistory: argument 1 must be a whole number"},
      {"GetConversionHistory", "[1.5, 0]",
       "GetConversionHistory: argument 1 must be a whole number"},
      {"GetConversionHistory", "[1e20, 0]",
       "GetConversionHistory: argument 1 must be a whole number"},
      {"StartConversion", "[[1]]", "StartConversion: argument 1: the request must be an object"},
      {"StartConversion", R"([{"files":"x"}])",
       "StartConversion: argument 1: \"files\" must be a list of paths"},
      {"GetAppInfo", "[1]", "GetAppInfo: expected 0 arguments, got 1"},
      {"GetFormats", "[[]]", "GetFormats: expected 0 arguments, got 1"},
      {"DescribeFiles", R"(["/a"])", "DescribeFiles: argument 1 must be a list of texts"},
      {"DescribeFiles", R"([["/a", 1]])", "DescribeFiles: argument 1 must be a list of texts"},
      {"GetAppInfo", "not json", "GetAppInfo: arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto want =
        json{{"success", false},
             {"error", {{"code", "ERR_INVALID_REQUEST"}, {"params", {{"reason", c.reason}}}}}};
    // Comparing parsed JSON makes key order irrelevant here, unlike the first test.
    EXPECT_EQ(json::parse(call(c.method, c.args)), want) << c.method << " " << c.args;
  }
}

// Runs a real conversion through the bridge, reads the outcome back through progress and history,
// and then deletes the history row.
TEST_F(BridgeTest, StartProgressAndHistoryThroughTheBridge) {
  const auto file = dir_.Write("in/x.a", "12345");
  json req = {{"files", {file}}, {"targetFormat", "b"}, {"outputDir", dir_.File("out")}};
  auto started = json::parse(call("StartConversion", json::array({req}).dump()));
  ASSERT_TRUE(started["success"]) << started.dump();
  const std::string id = started["data"]["taskId"];
  // rfind at position 0 checks that the id starts with task-.
  EXPECT_EQ(id.rfind("task-", 0), 0u);
  // Waits on the app directly. Without this wait, the progress read below could still say running.
  ASSERT_TRUE(app_->WaitForTask(id, 10s));
  auto progress = json::parse(call("GetConversionProgress", json::array({id}).dump()));
  EXPECT_EQ(progress["data"]["status"], "completed");
  // A limit of 0 with offset 0 still returns the row, as the size check shows.
  auto history = json::parse(call("GetConversionHistory", "[0, 0]"));
  ASSERT_EQ(history["data"].size(), 1u);
  EXPECT_EQ(history["total"], 1);
  EXPECT_EQ(history["data"][0]["files"][0]["inputPath"], file);
  EXPECT_EQ(history["data"][0]["taskId"], id);
  EXPECT_EQ(history["data"][0]["fromFormat"], "a");
  EXPECT_EQ(json::parse(call("DeleteHistoryItem", json::array({id}).dump()))["success"], true);
  // After the deletion, data is null rather than an empty array, matching the empty-history reply
  // in the first test.
  EXPECT_TRUE(json::parse(call("GetConversionHistory", "[0, 0]"))["data"].is_null());
}

}  // namespace
}  // namespace transmuto
