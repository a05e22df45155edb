#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "backend/services/HistoryService.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// Runs a query on the database's connection and returns the first column of the first row as an
// integer. A failed query fails the test. Row 0 is read unchecked, so the query must return a row.
std::int64_t count(Database& db, const std::string& sql) {
  auto rows = db.Use().Query(sql);
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  return std::get<std::int64_t>((*rows)[0][0]);
}

TEST(DatabaseTest, FirstStartCreatesSchemaAndSecondChangesNothing) {
  testing::TempDir dir;
  const auto path = dir.File("data.db");
  {
    Database db;
    ASSERT_TRUE(testing::IsOk(db.Open(path)));
    // A fresh file gets six user tables (presets among them), five idx_ indexes, nine seeded
    // settings and foreign keys switched on.
    EXPECT_EQ(
        count(db,
              "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
        6);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'presets'"), 1);
    EXPECT_EQ(
        count(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
        5);
    EXPECT_EQ(count(db, "SELECT count(*) FROM settings"), 9);
    EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
    auto first =
        db.Use().Query("SELECT key, value, type, description FROM settings ORDER BY rowid LIMIT 1");
    ASSERT_TRUE(testing::IsOk(first));
    // The first seeded row by rowid is language, with the value zh-CN.
    EXPECT_EQ(std::get<std::string>((*first)[0][0]), "language");
    EXPECT_EQ(std::get<std::string>((*first)[0][1]), "zh-CN");
    // Changed here so the second open can show that seeding does not write over a stored value.
    ASSERT_TRUE(
        testing::IsOk(db.Use().Exec("UPDATE settings SET value = 'en-US' WHERE key = 'language'")));
  }
  // Reopening the same file keeps nine settings rows and the changed value, so seeding adds no
  // duplicates and does not reset values.
  Database db;
  ASSERT_TRUE(testing::IsOk(db.Open(path)));
  EXPECT_EQ(count(db, "SELECT count(*) FROM settings"), 9);
  auto lang = db.Use().Query("SELECT value FROM settings WHERE key = 'language'");
  EXPECT_EQ(std::get<std::string>((*lang)[0][0]), "en-US");
}

// The schema's number in user_version says what an open has to do: a database this release
// prepared is used as it is (so a table dropped behind its back stays dropped), one without a
// number (an earlier release's) or with an older one is completed and numbered, and a later
// release's number is kept.
TEST(DatabaseTest, SchemaWorkOnlyWhenTheVersionIsNotCurrent) {
  // Reads the version a fresh open writes, so the cases need no hard-coded schema number.
  const std::int64_t current = [] {
    testing::TempDir dir;
    Database db;
    EXPECT_TRUE(testing::IsOk(db.Open(dir.File("v.db"))));
    return count(db, "PRAGMA user_version");
  }();
  ASSERT_GT(current, 0);
  // Each case gives the version stored before reopening, whether the reopen recreates the dropped
  // table, and the version the reopen leaves. A later version still gets the table back but keeps
  // its own number.
  const struct {
    std::int64_t stored;
    bool table_restored;
    std::int64_t version_after;
  } cases[] = {
      {current, false, current},
      {0, true, current},
      {current - 1, true, current},
      {current + 5, true, current + 5},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto path = dir.File("data.db");
    {
      Database db;
      ASSERT_TRUE(testing::IsOk(db.Open(path)));
      // The table is dropped and then the version is set, so the next open shows whether it did
      // schema work.
      ASSERT_TRUE(testing::IsOk(db.Use().Exec("DROP TABLE format_statistics")));
      ASSERT_TRUE(testing::IsOk(
          db.Use().Exec("PRAGMA user_version = " + std::to_string(c.stored))));
    }
    Database db;
    ASSERT_TRUE(testing::IsOk(db.Open(path))) << c.stored;
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'format_statistics'"),
              c.table_restored ? 1 : 0)
        << c.stored;
    EXPECT_EQ(count(db, "PRAGMA user_version"), c.version_after) << c.stored;
    // Settings stay at nine rows whatever the stored version was.
    EXPECT_EQ(count(db, "SELECT count(*) FROM settings"), 9) << c.stored;
  }
}

// The write-ahead log stays beside the database after the last connection closes, and what was
// committed is there for the next one, and for another program reading the file.
TEST(DatabaseTest, CommittedRowsOutliveTheConnectionWithTheLogKept) {
  testing::TempDir dir;
  const auto path = dir.File("data.db");
  {
    Database db;
    ASSERT_TRUE(testing::IsOk(db.Open(path)));
    ASSERT_TRUE(testing::IsOk(db.Use().Exec(
        "INSERT INTO conversion_history (task_id, source_format, target_format, status) "
        "VALUES ('task-1', 'json', 'csv', 'completed')")));
  }
  // The -wal file is still present after the Database object went out of scope.
  EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
  sqlite3* other = nullptr;
  // A separate read-only connection through the plain sqlite3 API must see the committed row.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT task_id FROM conversion_history", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "task-1");
  // The statement is finalized and the connection closed before the database is reopened through
  // Database.
  sqlite3_finalize(stmt);
  sqlite3_close(other);
  Database db;
  ASSERT_TRUE(testing::IsOk(db.Open(path)));
  EXPECT_EQ(count(db, "SELECT count(*) FROM conversion_history"), 1);
}

TEST(DatabaseTest, OpenFailureNamesTheStep) {
  testing::TempDir dir;
  Database db;
  // The parent folder does not exist, so the open step itself fails, and the message starts with
  // that step's prefix.
  Error err = db.Open(dir.File("missing-dir/data.db"));
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.text().rfind("failed to open database: ", 0), 0u) << err.text();
  EXPECT_FALSE(db.IsOpen());
  // A file that is not a database fails later, at the ping or the schema.
  Database garbage;
  // 4096 bytes of 'x' can be opened as a file but are not a database, so the failure comes after
  // the open step and the object ends up not open.
  err = garbage.Open(dir.Write("junk.db", std::string(4096, 'x')));
  ASSERT_FALSE(err.ok());
  EXPECT_FALSE(garbage.IsOpen());
}

// Fixture with a fresh database for each test. The members are built in declaration order, so
// history_ receives an already declared db_. They are destroyed in reverse, so the database closes
// before dir_ is removed.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::IsOk(db_.Open(dir_.File("data.db")))); }

  // Builds a completed task with one file per string. An empty string gives a completed file with
  // progress 100; any other string gives a failed file carrying that text. success_count and
  // failed_count follow the strings.
  ConversionTask makeTask(const std::string& id, std::vector<std::string> errors) {
    ConversionTask t;
    t.id = id;
    t.status = "completed";
    for (const auto& e : errors) {
      FileConversionStatus f;
      // Inputs are numbered by position: /in/0, /in/1, and so on.
      f.input_path = "/in/" + std::to_string(t.files.size());
      f.status = e.empty() ? "completed" : "failed";
      f.error = e;
      f.progress = e.empty() ? 100 : 0;
      t.files.push_back(f);
      (e.empty() ? t.success_count : t.failed_count)++;
    }
    t.total_files = static_cast<int>(t.files.size());
    t.start_time = Timestamp::Now();
    t.end_time = t.start_time;
    // 1,500,700 µs on the monotonic clock, which is stored as a duration of 1500 ms. The fraction
    // is dropped.
    t.end_time->mono += std::chrono::microseconds(1500700);
    t.end_time->wall += std::chrono::hours(5);  // A wall-clock jump must not change the duration.
    return t;
  }

  testing::TempDir dir_;
  Database db_;
  HistoryService history_{db_};
};

TEST_F(HistoryTest, SaveStoresDerivedColumns) {
  ASSERT_TRUE(history_
                  .SaveConversionHistory(
                      "task-1",
                      makeTask("task-1", {"Unknown file format", "", "Conversion timeout"}), "json",
                      "csv", "/out", nullptr)
                  .ok());
  auto rows = db_.Use().Query(
      "SELECT error_message, options, duration, file_count, started_at, completed_at FROM "
      "conversion_history");
  ASSERT_TRUE(testing::IsOk(rows));
  const auto& r = (*rows)[0];
  // Non-empty file errors are joined with "; " in file order. The completed file in between adds
  // nothing.
  EXPECT_EQ(std::get<std::string>(r[0]), "Unknown file format; Conversion timeout");
  // Null options are stored as the text "null".
  EXPECT_EQ(std::get<std::string>(r[1]), "null");
  EXPECT_EQ(std::get<std::int64_t>(r[2]), 1500);
  EXPECT_EQ(std::get<std::int64_t>(r[3]), 3);
  // started_at is written with whole seconds only.
  EXPECT_EQ(std::get<std::string>(r[4]).find('.'), std::string::npos) << "no fraction";
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_files WHERE task_id = 'task-1'"), 3);

  ASSERT_TRUE(history_
                  .SaveConversionHistory("task-2", makeTask("task-2", {""}), "json", "csv", "",
                                         nlohmann::json{{"b", 1}, {"a", "x"}})
                  .ok());
  auto t2 = db_.Use().Query(
      "SELECT error_message, options FROM conversion_history WHERE task_id='task-2'");
  EXPECT_EQ(std::get<std::string>((*t2)[0][0]), "") << "empty text, not NULL";
  // The keys come out sorted (b, a in; a, b out), as nlohmann::json keeps object keys ordered.
  EXPECT_EQ(std::get<std::string>((*t2)[0][1]), R"({"a":"x","b":1})");
  EXPECT_EQ(OptionsText(nlohmann::json::object()), "{}");
}

TEST_F(HistoryTest, DuplicateTaskIdFailsWithoutFileRows) {
  ASSERT_TRUE(
      history_.SaveConversionHistory("dup", makeTask("dup", {""}), "a", "b", "", nullptr).ok());
  EXPECT_FALSE(
      history_.SaveConversionHistory("dup", makeTask("dup", {"", ""}), "a", "b", "", nullptr).ok());
  // The second save reuses the id and fails. Only the first task's single file row remains, so the
  // rejected save's two file rows are not kept.
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_files"), 1);
}

TEST_F(HistoryTest, PagingNewestFirstAndEmptyIsEmpty) {
  auto empty = history_.GetConversionHistory(10, 0);
  ASSERT_TRUE(testing::IsOk(empty));
  EXPECT_TRUE(empty->empty());
  // 60 tasks get created_at seconds 00 to 59. The padding zero keeps the text order the same as
  // the time order.
  for (int i = 0; i < 60; ++i) {
    const std::string id = "task-" + std::to_string(i);
    ASSERT_TRUE(
        history_.SaveConversionHistory(id, makeTask(id, {""}), "a", "b", "/o", nullptr).ok());
    // Spread creation times so the order is by created_at, not by insertion.
    ASSERT_TRUE(
        db_.Use()
            .Exec("UPDATE conversion_history SET created_at = ? WHERE task_id = ?",
                  {"2025-01-01 00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i), id})
            .ok());
  }
  // A limit of 0 returns 50 rows, starting from the newest, task-59.
  auto all = history_.GetConversionHistory(0, 0);
  ASSERT_TRUE(testing::IsOk(all));
  EXPECT_EQ(all->size(), 50u);
  EXPECT_EQ(all->front().task_id, "task-59");
  // Offset 10 skips task-59 through task-50.
  auto page = history_.GetConversionHistory(10, 10);
  ASSERT_EQ(page->size(), 10u);
  EXPECT_EQ(page->front().task_id, "task-49");
  EXPECT_EQ(page->back().task_id, "task-40");
  // id 50 is the 50th inserted row, which is task-49. The file has no "error" key because its
  // error is empty, and its missing output path reads as "".
  EXPECT_EQ(
      page->front().ToJson().dump(),
      R"({"id":50,"taskId":"task-49","fromFormat":"a","toFormat":"b","fileCount":1,"status":"completed","successCount":1,"failedCount":0,"duration":1500,"errorMessage":"","outputDir":"/o","time":"2025-01-01 00:00:49",)"
      R"("files":[{"inputPath":"/in/0","outputPath":"","status":"completed"}]})");
}

TEST_F(HistoryTest, NullDurationAndErrorReadAsZeroAndEmptyOtherNullsSkipRow) {
  // Raw inserts bypass the service and leave duration, error_message and (for b) output_dir as
  // NULL.
  ASSERT_TRUE(db_.Use()
                  .Exec("INSERT INTO conversion_history (task_id, source_format, target_format, "
                        "status, output_dir) VALUES ('a','x','y','failed','/o')")
                  .ok());
  ASSERT_TRUE(db_.Use()
                  .Exec("INSERT INTO conversion_history (task_id, source_format, target_format, "
                        "status) VALUES ('b','x','y','failed')")
                  .ok());
  auto rows = history_.GetConversionHistory(10, 0);
  ASSERT_TRUE(testing::IsOk(rows));
  ASSERT_EQ(rows->size(), 1u) << "row b has a NULL output_dir";
  EXPECT_EQ((*rows)[0].task_id, "a");
  EXPECT_EQ((*rows)[0].duration, 0);
  EXPECT_EQ((*rows)[0].error_message, "");
}

TEST_F(HistoryTest, DeleteCascadesAndClearEmptiesBoth) {
  ASSERT_TRUE(
      history_.SaveConversionHistory("a", makeTask("a", {"", "x"}), "a", "b", "", nullptr).ok());
  ASSERT_TRUE(testing::IsOk(
      history_.SaveConversionHistory("b", makeTask("b", {""}), "a", "b", "", nullptr)));
  // Removing a also removes its file rows through the cascading foreign key. Deleting an id that
  // was never stored still reports success.
  ASSERT_TRUE(testing::IsOk(history_.DeleteHistoryItem("a")));
  ASSERT_TRUE(testing::IsOk(history_.DeleteHistoryItem("never-there")));
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_files WHERE task_id='a'"), 0);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_files WHERE task_id='b'"), 1);
  ASSERT_TRUE(testing::IsOk(history_.ClearHistory()));
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_history"), 0);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_files"), 0);
}

TEST_F(HistoryTest, HostileTextIsStoredVerbatim) {
  // Quotes and SQL text in the id are kept as plain data: the save and the delete both match the
  // exact string, and the table still exists for the count.
  const std::string id = "x'); DROP TABLE conversion_history; --";
  ASSERT_TRUE(
      testing::IsOk(history_.SaveConversionHistory(id, makeTask(id, {""}), "a", "b", "", nullptr)));
  ASSERT_TRUE(testing::IsOk(history_.DeleteHistoryItem(id)));
  EXPECT_EQ(count(db_, "SELECT count(*) FROM conversion_history"), 0);
}

TEST_F(HistoryTest, ReaderNeverSeesHalfATask) {
  // The reader counts any history row whose file_count differs from the number of its file rows it
  // can see at that moment.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto rows = db_.Use().Query(
          "SELECT h.file_count, (SELECT count(*) FROM conversion_files f WHERE f.task_id = "
          "h.task_id) "
          "FROM conversion_history h");
      // A failed query is retried on the next loop, not counted.
      if (!rows.ok()) continue;
      for (const auto& r : *rows) {
        if (std::get<std::int64_t>(r[0]) != std::get<std::int64_t>(r[1])) ++torn;
      }
    }
  });
  // 50 saves of 20 files each run while the reader polls. A count mismatch would mean a task row
  // was visible before all of its file rows.
  for (int i = 0; i < 50; ++i) {
    const std::string id = "t" + std::to_string(i);
    ASSERT_TRUE(history_
                    .SaveConversionHistory(id, makeTask(id, std::vector<std::string>(20, "")), "a",
                                           "b", "", nullptr)
                    .ok());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace transmuto

namespace transmuto {
namespace {

// The tables as the releases before the error codes made them, with one stored task.
void makeOlderDatabase(const std::string& path) {
  // Opens the file with the raw API so the tables have the older columns. conversion_files has no
  // columns for an error code or its params. The one stored task has a multi-line error.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const char* sql = R"(
    CREATE TABLE conversion_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT, task_id TEXT UNIQUE NOT NULL,
      source_format TEXT NOT NULL, target_format TEXT NOT NULL,
      file_count INTEGER NOT NULL DEFAULT 0, output_dir TEXT, status TEXT NOT NULL,
      success_count INTEGER NOT NULL DEFAULT 0, failed_count INTEGER NOT NULL DEFAULT 0,
      duration INTEGER, error_message TEXT, options TEXT,
      created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
      started_at TEXT, completed_at TEXT);
    CREATE TABLE conversion_files (
      id INTEGER PRIMARY KEY AUTOINCREMENT, task_id TEXT NOT NULL, input_path TEXT NOT NULL,
      output_path TEXT, input_size INTEGER NOT NULL DEFAULT 0, output_size INTEGER,
      status TEXT NOT NULL, progress INTEGER NOT NULL DEFAULT 0, error_message TEXT,
      started_at TEXT, completed_at TEXT,
      FOREIGN KEY (task_id) REFERENCES conversion_history(task_id) ON DELETE CASCADE);
    INSERT INTO conversion_history (task_id, source_format, target_format, file_count, output_dir,
      status, failed_count, error_message, created_at)
      VALUES ('task-old', 'mp4', 'webm', 1, '/o', 'failed', 1,
              'FFmpeg conversion failed: command failed: exit status 1
Output: ffmpeg version 5.1', '2024-01-01 10:00:00');
    INSERT INTO conversion_files (task_id, input_path, status, error_message)
      VALUES ('task-old', '/in/a.mp4', 'failed', 'FFmpeg conversion failed: command failed: exit status 1
Output: ffmpeg version 5.1');
  )";
  char* message = nullptr;
  // SQLite's error text is printed if the script fails.
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
  sqlite3_close(raw);
}

TEST(HistoryUpgradeTest, OlderDatabaseKeepsItsRowsAndGainsTheErrorCodes) {
  testing::TempDir dir;
  const std::string path = dir.File("data.db");
  makeOlderDatabase(path);
  // Two opens in sequence: the first upgrades the layout and saves a task, the second reads what
  // the first left.
  for (int open = 0; open < 2; ++open) {  // the second open finds the columns in place
    Database db;
    ASSERT_TRUE(testing::IsOk(db.Open(path)));
    HistoryService history(db);
    if (open == 0) {
      ConversionTask task;
      task.status = "failed";
      task.total_files = task.failed_count = 1;
      FileConversionStatus f;
      f.input_path = "/in/b.mp4";
      f.status = "failed";
      f.error = "This file is not a valid MP4 video (it may be damaged or incomplete).";
      f.error_code = "ERR_INVALID_VIDEO";
      f.error_params = {{"format", "MP4"}};
      task.files = {f};
      task.start_time = Timestamp::Now();
      // The new task is saved only on the first pass. Its created_at is now, so it sorts ahead of
      // task-old's 2024 time.
      ASSERT_TRUE(testing::IsOk(
          history.SaveConversionHistory("task-new", task, "mp4", "webm", "/o", nullptr)));
    }
    auto records = history.GetConversionHistory(10, 0);
    ASSERT_TRUE(testing::IsOk(records));
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(*history.CountTasks(), 2);
    // Index 0 is task-new and index 1 is task-old, because reads go newest first.
    const auto fresh = (*records)[0].ToJson();
    const auto old = (*records)[1].ToJson();
    // The new file's error code and params come back in its JSON.
    EXPECT_EQ(fresh["files"].dump(),
              R"([{"inputPath":"/in/b.mp4","outputPath":"","status":"failed","error":"This file )"
              R"(is not a valid MP4 video (it may be damaged or incomplete).","errorCode":)"
              R"("ERR_INVALID_VIDEO","errorParams":{"format":"MP4"}}])");
    EXPECT_EQ(old["taskId"], "task-old");
    EXPECT_EQ(old["errorMessage"].get<std::string>().rfind("FFmpeg conversion failed: ", 0), 0u);
    ASSERT_EQ(old["files"].size(), 1u);
    // The old file row has no errorCode key, and its multi-line error text comes back whole.
    EXPECT_FALSE(old["files"][0].contains("errorCode")) << old.dump();
    EXPECT_NE(old["files"][0]["error"].get<std::string>().find("Output: ffmpeg"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace transmuto
