#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "backend/utils/DatabaseRecovery.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

// A real history database with enough rows to span many pages, all of them written through to
// the database file (as a checkpoint leaves it), with no log beside it.
std::string makeDatabase(const testing::TempDir& dir, const std::string& name) {
  const auto path = dir.File(name);
  Database db;
  EXPECT_TRUE(testing::IsOk(db.Open(path)));
  for (int i = 0; i < 300; ++i) {
    auto r = db.Use().Exec(
        "INSERT INTO conversion_history (task_id, source_format, target_format, status) "
        "VALUES (?, 'a', 'b', 'completed')",
        {"task-" + std::to_string(i) + std::string(200, 'x')});
    EXPECT_TRUE(testing::IsOk(r));
  }
  EXPECT_TRUE(testing::IsOk(db.Use().Query("PRAGMA wal_checkpoint(TRUNCATE)")));
  EXPECT_TRUE(testing::IsOk(db.Close()));
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  return path;
}

std::int64_t historyRows(Database& db) {
  auto rows = db.Use().Query("SELECT count(*) FROM conversion_history");
  return rows.ok() ? std::get<std::int64_t>((*rows)[0][0]) : -1;
}

TEST(DatabaseRecovery, DamagedFilesAreKeptAsideAndAFreshOneStarts) {
  testing::TempDir dir;
  const auto sound = makeDatabase(dir, "sound.db");
  const auto cut = makeDatabase(dir, "cut.db");
  fs::resize_file(cut, fs::file_size(cut) / 2);
  const auto garbage = dir.Write("garbage.db", std::string(8192, 'g'));
  const auto text = dir.Write("text.db", "this is not a database\n");
  static const struct {
    const char* name;
    bool damaged;
    std::int64_t rows_after;
  } cases[] = {
      {"sound.db", false, 300}, {"cut.db", true, 0},  {"garbage.db", true, 0},
      {"text.db", true, 0},     {"new.db", false, 0},
  };
  for (const auto& c : cases) {
    const auto path = dir.File(c.name);
    const std::string before = fs::exists(path) ? testing::ReadFile(path) : "";
    EXPECT_EQ(IsDamagedDatabase(path), c.damaged) << c.name;
    Database db;
    std::string kept;
    ASSERT_TRUE(testing::IsOk(OpenRecoveringDamage(db, path, &kept))) << c.name;
    EXPECT_EQ(historyRows(db), c.rows_after) << c.name;
    if (!c.damaged) {
      EXPECT_EQ(kept, "") << c.name;
      continue;
    }
    // The damaged bytes are kept untouched under a dated name beside the new database.
    EXPECT_EQ(kept.rfind(path + ".damaged-", 0), 0u) << kept;
    EXPECT_EQ(testing::ReadFile(kept), before) << c.name;
    EXPECT_FALSE(IsDamagedDatabase(path)) << c.name;
  }
}

// The whole-file check is left out only while the file and its log are exactly as a clean close
// left them: a page overwritten behind the program's back with the file's time put back is not
// seen (that is the price), any other change to either file brings the check back.
TEST(DatabaseRecovery, ACleanCloseSparesTheWholeFileCheckUntilEitherFileChanges) {
  static const struct {
    const char* name;
    bool restore_time;
    bool touch_log;
    bool damaged;
  } cases[] = {
      {"as-closed.db", true, false, false},
      {"file-written.db", false, false, true},
      {"log-written.db", true, true, true},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const auto path = makeDatabase(dir, c.name);
    {
      Database db;
      ASSERT_TRUE(testing::IsOk(db.Open(path))) << c.name;
      ASSERT_TRUE(testing::IsOk(db.Close())) << c.name;
    }
    ASSERT_TRUE(fs::exists(path + "-clean")) << c.name;
    const auto time = fs::last_write_time(path);
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2 / 4096 * 4096));
      const std::string junk(4096, 'g');
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    if (c.restore_time) fs::last_write_time(path, time);
    if (c.touch_log) std::ofstream(path + "-wal", std::ios::app) << "x";
    EXPECT_EQ(IsDamagedDatabase(path), c.damaged) << c.name;
  }
}

TEST(DatabaseRecovery, ALockedDatabaseIsNotDamage) {
  testing::TempDir dir;
  const auto path = makeDatabase(dir, "data.db");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_FALSE(IsDamagedDatabase(path));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(fs::exists(path));
  Database db;
  std::string kept;
  ASSERT_TRUE(testing::IsOk(OpenRecoveringDamage(db, path, &kept)));
  EXPECT_EQ(kept, "");
  EXPECT_EQ(historyRows(db), 300);
}

}  // namespace
}  // namespace transmuto
