/*
 * Checks the preset store both directly and through the JSON bridge. A database made by the
 * earlier schema must gain presets and keep its rows. Presets are saved, listed, renamed, applied,
 * deleted, exported and imported against one fake converter that takes the pairs "a->b" and
 * "a->c". The PresetTest helpers pass positional arguments as a JSON array and parse the reply,
 * whose "success", "data" and "error" fields the tests inspect. Every validation failure shares
 * the code ERR_PRESET_INVALID, with a readable reason in its params. An import with any bad entry
 * stores nothing.
 */
#include "backend/services/PresetService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/EngineFixture.h"
#include "tests/support/FakeConverter.h"
#include "tests/support/Matchers.h"

namespace transmuto {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The tables as the release before presets made them, and a few rows in them.
constexpr const char* kEarlierRelease[] = {
    R"(CREATE TABLE conversion_history (id INTEGER PRIMARY KEY AUTOINCREMENT,
      task_id TEXT UNIQUE NOT NULL, source_format TEXT NOT NULL, target_format TEXT NOT NULL,
      file_count INTEGER NOT NULL DEFAULT 0, output_dir TEXT, status TEXT NOT NULL,
      success_count INTEGER NOT NULL DEFAULT 0, failed_count INTEGER NOT NULL DEFAULT 0,
      duration INTEGER, error_message TEXT, options TEXT,
      created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')), started_at TEXT,
      completed_at TEXT))",
    "CREATE INDEX idx_task_id ON conversion_history(task_id)",
    "CREATE INDEX idx_status ON conversion_history(status)",
    "CREATE INDEX idx_created_at ON conversion_history(created_at DESC)",
    R"(CREATE TABLE conversion_files (id INTEGER PRIMARY KEY AUTOINCREMENT,
      task_id TEXT NOT NULL, input_path TEXT NOT NULL, output_path TEXT,
      input_size INTEGER NOT NULL DEFAULT 0, output_size INTEGER, status TEXT NOT NULL,
      progress INTEGER NOT NULL DEFAULT 0, error_message TEXT, started_at TEXT,
      completed_at TEXT, error_code TEXT, error_params TEXT,
      FOREIGN KEY (task_id) REFERENCES conversion_history(task_id) ON DELETE CASCADE))",
    "CREATE INDEX idx_files_task_id ON conversion_files(task_id)",
    R"(CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL,
      type TEXT NOT NULL DEFAULT 'string', description TEXT,
      updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))))",
    R"(CREATE TABLE format_statistics (id INTEGER PRIMARY KEY AUTOINCREMENT,
      source_format TEXT NOT NULL, target_format TEXT NOT NULL,
      conversion_count INTEGER NOT NULL DEFAULT 0, success_count INTEGER NOT NULL DEFAULT 0,
      total_files INTEGER NOT NULL DEFAULT 0, total_size INTEGER NOT NULL DEFAULT 0,
      last_used TEXT, UNIQUE(source_format, target_format)))",
    "CREATE INDEX idx_stats_formats ON format_statistics(source_format, target_format)",
    R"(CREATE TABLE update_history (id INTEGER PRIMARY KEY AUTOINCREMENT,
      version TEXT NOT NULL, version_code INTEGER NOT NULL, version_name TEXT,
      description TEXT, download_url TEXT, file_size TEXT, is_forced INTEGER NOT NULL DEFAULT 0,
      status TEXT NOT NULL, checked_at TEXT NOT NULL, downloaded_at TEXT, installed_at TEXT))",
    R"(INSERT INTO conversion_history (task_id, source_format, target_format, file_count,
      output_dir, status, success_count, options) VALUES
      ('task-1', 'json', 'csv', 1, '/out', 'completed', 1, '{"delimiter":";"}'))",
    R"(INSERT INTO conversion_files (task_id, input_path, output_path, status, progress,
      error_code) VALUES ('task-1', '/in/a.json', '/out/a.csv', 'completed', 100, NULL))",
    "INSERT INTO settings (key, value) VALUES ('language', 'en-US')",
};

// A pair "a->b" with an int, a select and a bool option.
class PresetTest : public testing::EngineFixture {
 protected:
  // Sets the options that the validation and apply tests rely on: quality is an int from 1 to 100
  // with default 90, rate is a select of 44100 or 22050 with default 44100, and strip is a bool
  // with default false. They are put on the fake before Register and StartApp.
  void SetUp() override {
    EngineFixture::SetUp();
    auto fake = std::make_shared<testing::FakeConverter>(
        "fake", std::vector<std::string>{"a->b", "a->c"});
    ConversionOption quality;
    quality.key = "quality";
    quality.type = "int";
    quality.default_value = 90;
    quality.min = 1;
    quality.max = 100;
    ConversionOption rate;
    rate.key = "rate";
    rate.type = "select";
    rate.default_value = 44100;
    // The order of these values is the order the refusal reason lists them in: "accepts one of:
    // 44100, 22050".
    rate.options = {{44100, "rate.44100"}, {22050, "rate.22050"}};
    ConversionOption strip;
    strip.key = "strip";
    strip.type = "bool";
    strip.default_value = false;
    fake->options_ = {quality, rate, strip};
    registry_.Register(fake);
    StartApp();
  }
  // The arguments are dumped as one JSON array of positional parameters, and the bridge's string
  // reply is parsed back so tests can index success, data and error.
  json call(const std::string& method, const json& args) {
    return json::parse(bridge_->InvokeJson(method, args.dump()));
  }
  // The array order name, from, to, options, replace is the parameter order of SavePreset. With
  // replace false, a name already in use gives ERR_PRESET_EXISTS.
  json save(const std::string& name, const std::string& from, const std::string& to,
            const json& options, bool replace = false) {
    return call("SavePreset", {name, from, to, options, replace});
  }
  // Empty from and to list the presets of every pair. The tests expect them sorted by name, so
  // "Other pair" comes before "Small".
  json names() {
    json out = json::array();
    const json listed = call("ListPresets", {"", ""});
    for (const auto& p : listed["data"]) out.push_back(p["name"]);
    return out;
  }
};

// Builds the earlier schema with raw sqlite3, so that Database::Open meets a file it did not
// create. Then it checks that the history, file and setting rows survive the open, that a preset
// can be saved, and that a second open of the same file keeps both.
TEST(PresetSchema, AnEarlierReleasesDatabaseGainsPresetsAndKeepsItsRows) {
  testing::TempDir dir;
  const std::string path = dir.File("data.db");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // Each statement runs on its own, so a failure reports the exact SQL together with sqlite3's
  // message.
  for (const char* sql : kEarlierRelease) {
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(raw);
  }
  // The raw handle is closed before Database opens the same file.
  sqlite3_close(raw);

  Database db;
  ASSERT_TRUE(testing::IsOk(db.Open(path)));
  // The join proves that both the history row and its file row survived and are still linked by
  // task_id.
  auto rows = db.Use().Query(
      "SELECT h.task_id, h.options, f.input_path FROM conversion_history h "
      "JOIN conversion_files f ON f.task_id = h.task_id");
  ASSERT_TRUE(testing::IsOk(rows));
  ASSERT_EQ(rows->size(), 1u);
  // Column 1 is options and column 2 is input_path, in the order of the SELECT.
  EXPECT_EQ(std::get<std::string>((*rows)[0][1]), R"({"delimiter":";"})");
  EXPECT_EQ(std::get<std::string>((*rows)[0][2]), "/in/a.json");
  auto lang = db.Use().Query("SELECT value FROM settings WHERE key = 'language'");
  ASSERT_TRUE(testing::IsOk(lang));
  EXPECT_EQ(std::get<std::string>((*lang)[0][0]), "en-US");

  // The callback receives the pair's two formats and answers an empty JSON array for every pair.
  // The preset saved below has no options to match against it.
  PresetService presets(db, [](const std::string&, const std::string&) {
    return ErrorOr<ordered_json>(ordered_json::array());
  });
  // Save takes the preset as name, from, to and options, then the replace flag.
  ASSERT_TRUE(testing::IsOk(presets.Save({"Mine", "json", "csv", {}}, false)));
  // The first connection is closed before the reopen, so the second Database reads only what was
  // written to the file.
  db.Close().Ignore();
  // A second start leaves the preset and the history as they are.
  Database again;
  ASSERT_TRUE(testing::IsOk(again.Open(path)));
  PresetService reopened(again, [](const std::string&, const std::string&) {
    return ErrorOr<ordered_json>(ordered_json::array());
  });
  auto list = reopened.List("", "");
  ASSERT_TRUE(testing::IsOk(list));
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "Mine");
  // The count comes back as an int64 in the row's variant.
  auto count = again.Use().Query("SELECT count(*) FROM conversion_history");
  EXPECT_EQ(std::get<std::int64_t>((*count)[0][0]), 1);
}

// Walks one preset through every step of its life, with a second preset of the other pair so that
// filtering and name clashes can be seen.
TEST_F(PresetTest, SaveListRenameApplyDelete) {
  // Quality is given as the text "40" and comes back as the int 40. The rate 22050 is one of the
  // select's two values.
  json saved = save("Small", "a", "b", {{"quality", "40"}, {"rate", 22050}});
  ASSERT_TRUE(saved["success"]) << saved.dump();
  // Values are stored in the type the converter reads.
  EXPECT_EQ(saved["data"]["options"], (json{{"quality", 40}, {"rate", 22050}}));
  ASSERT_TRUE(save("Other pair", "a", "c", json::object())["success"]);

  // Filtering by "a" and "b" leaves out "Other pair", which is for "a" to "c".
  json small = call("ListPresets", {"a", "b"});
  ASSERT_EQ(small["data"].size(), 1u);
  EXPECT_EQ(small["data"][0]["name"], "Small");
  EXPECT_EQ(names(), (json{"Other pair", "Small"}));

  // Without replace, an existing name is refused. The error carries the clashing name in its
  // params.
  EXPECT_EQ(save("Small", "a", "b", json::object())["error"],
            (json{{"code", "ERR_PRESET_EXISTS"}, {"params", {{"name", "Small"}}}}));
  // With replace the preset is overwritten by strip true and quality 40. The new options drop
  // rate, which therefore falls back to its default when applied.
  ASSERT_TRUE(save("Small", "a", "b", {{"strip", true}, {"quality", 40}}, true)["success"]);

  // Rename refuses a target name already in use, and a source name that does not exist.
  EXPECT_EQ(call("RenamePreset", {"Small", "Other pair"})["error"]["code"], "ERR_PRESET_EXISTS");
  EXPECT_EQ(call("RenamePreset", {"Nope", "X"})["error"]["code"], "ERR_PRESET_NOT_FOUND");
  ASSERT_TRUE(call("RenamePreset", {"Small", "Tiny"})["success"]);

  // Applying gives every option of the pair: the preset's values over the defaults.
  json applied = call("ApplyPreset", {"Tiny"});
  ASSERT_TRUE(applied["success"]) << applied.dump();
  // Worked through: quality 40 and strip true come from the preset, and rate 44100 is the default,
  // because the replacing save left out 22050.
  EXPECT_EQ(applied["data"],
            (json{{"name", "Tiny"},
                  {"from", "a"},
                  {"to", "b"},
                  {"options", {{"quality", 40}, {"rate", 44100}, {"strip", true}}}}));

  // A second delete reports not found, and so does applying the deleted name.
  ASSERT_TRUE(call("DeletePreset", {"Tiny"})["success"]);
  EXPECT_EQ(call("DeletePreset", {"Tiny"})["error"]["code"], "ERR_PRESET_NOT_FOUND");
  EXPECT_EQ(call("ApplyPreset", {"Tiny"})["error"]["code"], "ERR_PRESET_NOT_FOUND");
  EXPECT_EQ(names(), (json{"Other pair"}));
}

// Each case is saved to "b" and must fail with ERR_PRESET_INVALID. The reason is matched as a
// substring, so it may carry more text. A name of spaces counts as no name, a select only takes
// its listed values, and null is refused apart from a wrong type.
TEST_F(PresetTest, SaveRefusesWhatThePairDoesNotTake) {
  static const struct {
    const char* name;
    const char* from;
    json options;
    const char* reason;
  } cases[] = {
      {"", "a", json::object(), "a preset needs a name"},
      {"  ", "a", json::object(), "a preset needs a name"},
      {"x", "z", json::object(), "Transmuto does not convert \"z\" to \"b\""},
      {"x", "a", {{"colour", "red"}}, "unknown option \"colour\""},
      {"x", "a", {{"quality", 0}}, "option \"quality\" accepts a whole number from 1 to 100"},
      {"x", "a", {{"quality", "high"}}, "option \"quality\" accepts a whole number"},
      {"x", "a", {{"rate", 48000}}, "option \"rate\" accepts one of: 44100, 22050"},
      {"x", "a", {{"strip", "yes"}}, "option \"strip\" accepts true or false"},
      {"x", "a", {{"strip", nullptr}}, "option \"strip\" cannot be null"},
  };
  // ASSERT_FALSE stops at the first case that is wrongly accepted and names it.
  for (const auto& c : cases) {
    json r = save(c.name, c.from, "b", c.options);
    ASSERT_FALSE(r["success"]) << c.name << " " << c.options.dump();
    EXPECT_EQ(r["error"]["code"], "ERR_PRESET_INVALID");
    const std::string reason = r["error"]["params"]["reason"];
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  // 101 characters is over the limit. The next check shows that 100 characters are accepted.
  EXPECT_EQ(save(std::string(101, 'n'), "a", "b", json::object())["error"]["code"],
            "ERR_PRESET_INVALID");
  // A hundred characters of Chinese are a hundred characters, not three hundred bytes' worth.
  std::string chinese;
  // "预" takes three bytes in UTF-8, so this name is 300 bytes long but 100 characters, and the
  // limit counts characters.
  for (int i = 0; i < 100; ++i) chinese += "预";
  EXPECT_TRUE(save(chinese, "a", "b", json::object())["success"]);
  // The name comes back unchanged in the list.
  EXPECT_EQ(names(), json::array({chinese}));
}

// Exports two presets, then changes the store: One is deleted and Two is replaced with other
// options. Importing the file must bring back exactly what was exported.
TEST_F(PresetTest, ExportThenImportRestoresEveryPreset) {
  ASSERT_TRUE(save("One", "a", "b", {{"quality", 10}})["success"]);
  ASSERT_TRUE(save("Two", "a", "c", {{"strip", true}})["success"]);
  const std::string file = dir_.File("presets.json");
  // The reply's count is the number of presets written.
  EXPECT_EQ(call("ExportPresets", {file})["data"]["count"], 2);
  const json written = json::parse(testing::ReadFile(file));
  EXPECT_EQ(written["format"], "transmuto-presets");
  EXPECT_EQ(written["version"], 1);
  ASSERT_TRUE(call("DeletePreset", {"One"})["success"]);
  // Two now has quality 99 instead of strip true, so the import has to overwrite it, not skip it.
  ASSERT_TRUE(save("Two", "a", "c", {{"quality", 99}}, true)["success"]);

  EXPECT_EQ(call("ImportPresets", {file})["data"]["count"], 2);
  const json list = call("ListPresets", {"", ""})["data"];
  // The import recreates One and replaces Two. The whole list must equal the file's presets array,
  // so exported entries have the same shape as ListPresets' data.
  EXPECT_EQ(list, written["presets"]);
}

// Every case must fail as a whole, with one ERR_PRESET_INVALID. Where several entries are bad,
// each is named by its position in the list, counted from 1, and its name if it has one.
TEST_F(PresetTest, ABadFileImportsNothingAndNamesEachBadEntry) {
  ASSERT_TRUE(save("Kept", "a", "b", {{"quality", 10}})["success"]);
  const json good = {{"name", "Good"}, {"from", "a"}, {"to", "b"}, {"options", {{"quality", 5}}}};
  // A valid entry that would move "Kept" to the pair "a->c" with no options. It sits inside
  // failing files to show that nothing of a refused file is stored.
  const json replacing = {{"name", "Kept"}, {"from", "a"}, {"to", "c"}};
  // Builds a file with the export header. The version defaults to 1 and can be set to a wrong
  // number or a string.
  auto file = [](json presets, json version = 1) {
    return json{{"format", "transmuto-presets"}, {"version", version}, {"presets", presets}};
  };
  static const std::string kNotOurs = "is not a file of Transmuto presets";
  const struct {
    std::string text;
    std::vector<std::string> reasons;
  } cases[] = {
      {"not json", {kNotOurs}},
      {json{{"presets", json::array()}}.dump(), {kNotOurs}},
      {file({good}, 2).dump(), {"is of a version this release does not read"}},
      {file({good}, "1").dump(), {"is of a version this release does not read"}},
      {json{{"format", "transmuto-presets"}, {"version", 1}}.dump(), {"has no list of presets"}},
      {file({good, replacing, {{"name", "Bad"}, {"from", "a"}, {"to", "b"},
                               {"options", {{"quality", 500}}}}})
           .dump(),
       {"entry 3 (\"Bad\"): option \"quality\" accepts a whole number from 1 to 100"}},
      {file({good, 7, {{"name", "NoPair"}, {"from", "a"}, {"to", "zz"}},
             {{"name", "Good"}, {"from", "a"}, {"to", "c"}}, {{"from", "a"}, {"to", "b"}}})
           .dump(),
       {"entry 2: not an object", "entry 3 (\"NoPair\"): Transmuto does not convert",
        "entry 4 (\"Good\"): the name is used by an earlier entry",
        "entry 5: \"name\" must be a text"}},
  };
  // Each case is written over the same import.json, so an earlier case cannot leak into a later
  // one.
  for (const auto& c : cases) {
    const std::string path = dir_.Write("import.json", c.text);
    json r = call("ImportPresets", {path});
    ASSERT_FALSE(r["success"]) << c.text;
    EXPECT_EQ(r["error"]["code"], "ERR_PRESET_INVALID");
    const std::string reason = r["error"]["params"]["reason"];
    for (const auto& want : c.reasons) {
      EXPECT_NE(reason.find(want), std::string::npos) << reason;
    }
    // params.errors is checked only when several reasons are expected, and it must hold one
    // element per bad entry: four for the last case.
    if (c.reasons.size() > 1) {
      EXPECT_EQ(r["error"]["params"]["errors"].size(), c.reasons.size());
    }
    // Nothing of the file was stored, and the preset it would have replaced is untouched.
    EXPECT_EQ(names(), (json{"Kept"})) << c.text;
    EXPECT_EQ(call("ApplyPreset", {"Kept"})["data"]["to"], "b");
  }
  // The same good entries without a bad one import in full. "Kept" is replaced, so its target
  // changes from b to c.
  const std::string path = dir_.Write("import.json", file({good, replacing}).dump());
  EXPECT_EQ(call("ImportPresets", {path})["data"]["count"], 2);
  EXPECT_EQ(names(), (json{"Good", "Kept"}));
  EXPECT_EQ(call("ApplyPreset", {"Kept"})["data"]["to"], "c");
  // A file that does not exist is reported with the same ERR_PRESET_INVALID code.
  EXPECT_EQ(call("ImportPresets", {dir_.File("missing.json")})["error"]["code"],
            "ERR_PRESET_INVALID");
}

}  // namespace
}  // namespace transmuto
