#include "backend/utils/Database.h"

#include <sqlite3.h>

#include <array>
#include <memory>
#include <utility>

#include "backend/utils/DatabaseRecovery.h"

namespace transmuto {

namespace {

// The schema, in creation order.
constexpr std::array<const char*, 11> kSchema = {
    R"(CREATE TABLE IF NOT EXISTS conversion_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      task_id TEXT UNIQUE NOT NULL,
      source_format TEXT NOT NULL,
      target_format TEXT NOT NULL,
      file_count INTEGER NOT NULL DEFAULT 0,
      output_dir TEXT,
      status TEXT NOT NULL,
      success_count INTEGER NOT NULL DEFAULT 0,
      failed_count INTEGER NOT NULL DEFAULT 0,
      duration INTEGER,
      error_message TEXT,
      options TEXT,
      created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
      started_at TEXT,
      completed_at TEXT
    ))",
    "CREATE INDEX IF NOT EXISTS idx_task_id ON conversion_history(task_id)",
    "CREATE INDEX IF NOT EXISTS idx_status ON conversion_history(status)",
    "CREATE INDEX IF NOT EXISTS idx_created_at ON conversion_history(created_at DESC)",
    R"(CREATE TABLE IF NOT EXISTS conversion_files (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      task_id TEXT NOT NULL,
      input_path TEXT NOT NULL,
      output_path TEXT,
      input_size INTEGER NOT NULL DEFAULT 0,
      output_size INTEGER,
      status TEXT NOT NULL,
      progress INTEGER NOT NULL DEFAULT 0,
      error_message TEXT,
      started_at TEXT,
      completed_at TEXT,
      FOREIGN KEY (task_id) REFERENCES conversion_history(task_id) ON DELETE CASCADE
    ))",
    "CREATE INDEX IF NOT EXISTS idx_files_task_id ON conversion_files(task_id)",
    R"(CREATE TABLE IF NOT EXISTS settings (
      key TEXT PRIMARY KEY,
      value TEXT NOT NULL,
      type TEXT NOT NULL DEFAULT 'string',
      description TEXT,
      updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
    ))",
    R"(CREATE TABLE IF NOT EXISTS format_statistics (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      source_format TEXT NOT NULL,
      target_format TEXT NOT NULL,
      conversion_count INTEGER NOT NULL DEFAULT 0,
      success_count INTEGER NOT NULL DEFAULT 0,
      total_files INTEGER NOT NULL DEFAULT 0,
      total_size INTEGER NOT NULL DEFAULT 0,
      last_used TEXT,
      UNIQUE(source_format, target_format)
    ))",
    "CREATE INDEX IF NOT EXISTS idx_stats_formats ON format_statistics(source_format, "
    "target_format)",
    R"(CREATE TABLE IF NOT EXISTS update_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      version TEXT NOT NULL,
      version_code INTEGER NOT NULL,
      version_name TEXT,
      description TEXT,
      download_url TEXT,
      file_size TEXT,
      is_forced INTEGER NOT NULL DEFAULT 0,
      status TEXT NOT NULL,
      checked_at TEXT NOT NULL,
      downloaded_at TEXT,
      installed_at TEXT
    ))",
    // Named settings: a pair and its option values (JSON), added after the first release; a
    // database of an earlier release gains the table and keeps everything else.
    R"(CREATE TABLE IF NOT EXISTS presets (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      name TEXT UNIQUE NOT NULL,
      source_format TEXT NOT NULL,
      target_format TEXT NOT NULL,
      options TEXT NOT NULL DEFAULT '{}',
      created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
      updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
    ))",
};

struct DefaultSetting {
  const char* key;
  const char* value;
  const char* type;
  const char* description;
};

constexpr std::array<DefaultSetting, 9> kDefaultSettings = {{
    {"language", "zh-CN", "string", "Interface language"},
    {"theme", "light", "string", "Theme: light, dark, auto"},
    {"output_directory", "", "string", "Default output directory"},
    {"auto_open_folder", "true", "boolean", "Auto open folder after conversion"},
    {"overwrite_existing", "false", "boolean", "Overwrite existing files"},
    {"max_concurrent", "3", "number", "Maximum concurrent conversions"},
    {"temp_directory", "", "string", "Temporary files directory"},
    {"auto_check_update", "true", "boolean", "Auto check for updates"},
    {"ffmpeg_path", "", "string", "FFmpeg executable path"},
}};

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// The schema's number, kept in the file's user_version once every table, column and default
// setting below is in place. Raise it with every change to the schema.
constexpr std::int64_t kSchemaVersion = 1;

// The write-ahead log stays beside the database when the connection closes, and the close does
// not copy it back into the database. Deleting and re-creating the log on every run cost each
// short command line four disk flushes (the log's first header, its folder, and the log and the
// database at the close's checkpoint). Committed rows are read from the log by every later
// connection; the log is copied into the database once it has grown past SQLite's
// automatic-checkpoint size.
void keepWriteAheadLog(sqlite3* db) {
  int on = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Error sqliteError(sqlite3* db) {
  return Error::Make(db != nullptr ? sqlite3_errmsg(db) : "database is not open");
}

ErrorOr<Stmt> prepare(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& params) {
  if (db == nullptr) return Error::Make("sql: database is closed");
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return sqliteError(db);
  }
  Stmt stmt(raw);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int idx = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const SqlValue& v = params[i];
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(raw, idx);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(raw, idx, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(raw, idx, *d);
    } else {
      const auto& s = std::get<std::string>(v);
      rc = sqlite3_bind_text(raw, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return sqliteError(db);
  }
  return stmt;
}

SqlValue columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_NULL:
      return std::monostate{};
    default: {
      const auto* text = sqlite3_column_text(stmt, col);
      const int len = sqlite3_column_bytes(stmt, col);
      return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
    }
  }
}

}  // namespace

Database::~Database() { Close().Ignore(); }

bool Database::IsOpen() const {
  std::lock_guard lock(mu_);
  return db_ != nullptr;
}

Error Database::Open(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    if (db_ != nullptr) return Error::Make("failed to open database: already open");
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      Error err = Error::Wrap("failed to open database", sqliteError(db));
      sqlite3_close(db);
      return err;
    }
    sqlite3_busy_timeout(db, 10000);
    keepWriteAheadLog(db);
    db_ = db;
  }
  Error err = prepareOpened();
  if (err) {
    Close().Ignore();
    return err;
  }
  std::lock_guard lock(mu_);
  path_ = path;
  return {};
}

Error Database::prepareOpened() {
  Session s = Use();
  if (Error err = s.Exec("PRAGMA foreign_keys = ON").error()) {
    return Error::Wrap("failed to open database", err);
  }
  if (Error err = s.Query("SELECT 1").error()) return Error::Wrap("failed to ping database", err);
  // WAL lets readers in another process go on while a task is being saved; a file system that
  // cannot do it keeps the rollback journal, which is only slower.
  s.Query("PRAGMA journal_mode = WAL").error().Ignore();
  // With the write-ahead log, a commit need not wait for the disk: a crash or power cut can lose
  // the last rows written but never damages the file. Waiting cost every short command line a
  // disk flush or two per run for a history row.
  s.Exec("PRAGMA synchronous = NORMAL").error().Ignore();
  // After a checkpoint the log is cut back to this size rather than kept at its largest.
  s.Query("PRAGMA journal_size_limit = 8388608").error().Ignore();
  auto version = schemaVersion(s);
  if (!version.ok()) return Error::Wrap("failed to read the schema version", version.error());
  // A database this release has prepared before needs no schema work: the statements below
  // would change nothing, and parsing them was a good part of every command line's start.
  if (*version == kSchemaVersion) return {};
  if (Error err = createSchema(s)) return Error::Wrap("failed to create tables", err);
  if (Error err = upgradeSchema(s)) return Error::Wrap("failed to upgrade tables", err);
  if (Error err = insertDefaultSettings(s)) {
    return Error::Wrap("failed to initialize settings", err);
  }
  // A database of a later release keeps its own number.
  if (*version > kSchemaVersion) return {};
  if (Error err = s.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)).error()) {
    return Error::Wrap("failed to record the schema version", err);
  }
  return {};
}

ErrorOr<std::int64_t> Database::schemaVersion(Session& s) {
  auto rows = s.Query("PRAGMA user_version");
  if (!rows.ok()) return rows.error();
  if (rows->empty() || rows->front().empty()) return std::int64_t{0};
  const auto* n = std::get_if<std::int64_t>(&rows->front().front());
  return n != nullptr ? *n : 0;
}

Error Database::createSchema(Session& s) {
  for (const char* sql : kSchema) {
    if (Error err = s.Exec(sql).error()) return Error::Wrap("failed to execute schema", err);
  }
  return {};
}

// Columns added after the first release. Each is nullable, so rows of older databases keep
// their values and read NULL in the new columns; a database of any release opens unchanged but
// for these additions.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* type;
};
constexpr std::array<AddedColumn, 2> kAddedColumns = {{
    {"conversion_files", "error_code", "TEXT"},
    {"conversion_files", "error_params", "TEXT"},
}};

Error Database::upgradeSchema(Session& s) {
  for (const auto& added : kAddedColumns) {
    auto columns = s.Query(std::string("PRAGMA table_info(") + added.table + ")");
    if (!columns.ok()) return columns.error();
    bool present = false;
    for (const auto& row : *columns) {
      const auto* name = row.size() > 1 ? std::get_if<std::string>(&row[1]) : nullptr;
      present = present || (name != nullptr && *name == added.column);
    }
    if (present) continue;
    auto altered = s.Exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " +
                          added.column + " " + added.type);
    // Another process (the window and the command line share the file) may have added it
    // between the look and the change.
    if (!altered.ok() &&
        altered.error().text().find("duplicate column name") == std::string::npos) {
      return altered.error();
    }
  }
  return {};
}

Error Database::insertDefaultSettings(Session& s) {
  for (const auto& d : kDefaultSettings) {
    auto r =
        s.Exec("INSERT OR IGNORE INTO settings (key, value, type, description) VALUES (?, ?, ?, ?)",
               {std::string(d.key), std::string(d.value), std::string(d.type),
                std::string(d.description)});
    if (!r.ok()) return r.error();
  }
  return {};
}

Error Database::Close() {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return {};
  const int rc = sqlite3_close_v2(db_);
  db_ = nullptr;
  const std::string path = std::exchange(path_, {});
  if (rc != SQLITE_OK) return Error::Make(sqlite3_errstr(rc));
  if (!path.empty()) RecordCleanClose(path);
  return {};
}

ErrorOr<std::int64_t> Database::Session::Exec(const std::string& sql,
                                              const std::vector<SqlValue>& params) {
  auto stmt = prepare(db_.db_, sql, params);
  if (!stmt.ok()) return stmt.error();
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return sqliteError(db_.db_);
  return static_cast<std::int64_t>(sqlite3_changes(db_.db_));
}

ErrorOr<std::vector<SqlRow>> Database::Session::Query(const std::string& sql,
                                                      const std::vector<SqlValue>& params) {
  auto stmt = prepare(db_.db_, sql, params);
  if (!stmt.ok()) return stmt.error();
  std::vector<SqlRow> rows;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    const int n = sqlite3_column_count(stmt->get());
    SqlRow row;
    row.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) row.push_back(columnValue(stmt->get(), c));
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return sqliteError(db_.db_);
  return rows;
}

Database& GlobalDatabase() {
  static Database db;
  return db;
}

Error InitDatabase(const std::string& path, std::string* kept_as) {
  return OpenRecoveringDamage(GlobalDatabase(), path, kept_as);
}

Error CloseDatabase() { return GlobalDatabase().Close(); }

}  // namespace transmuto
