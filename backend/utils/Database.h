#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/utils/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace transmuto {

// A value bound to or read from a statement.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// One row of a query, in column order.
using SqlRow = std::vector<SqlValue>;

// A SQLite connection shared by all threads. Every statement runs with bound parameters only.
// Use() serialises whole operations (a task row and its file rows, say) so that no other thread's
// statements interleave with them on the shared connection; the write-ahead log and a busy
// timeout let another process (the window and the command line) use the file at the same time.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating if missing) the file, turns on foreign keys and WAL, pings, creates the
  // schema and the default settings. Errors read "failed to open database: ...", etc.
  Error Open(const std::string& path);
  Error Close();
  bool IsOpen() const;

  // A session holding the connection for the caller alone.
  class Session {
   public:
    explicit Session(Database& db) : db_(db), lock_(db.mu_) {}
    // Runs one statement with parameters; returns the number of changed rows.
    ErrorOr<std::int64_t> Exec(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Runs one query and returns all rows.
    ErrorOr<std::vector<SqlRow>> Query(const std::string& sql,
                                       const std::vector<SqlValue>& params = {});

   private:
    Database& db_;
    std::unique_lock<std::mutex> lock_;
  };
  Session Use() { return Session(*this); }

 private:
  Error prepareOpened();
  static ErrorOr<std::int64_t> schemaVersion(Session& s);
  Error createSchema(Session& s);
  // Adds the columns that later releases introduced to tables made by earlier ones.
  Error upgradeSchema(Session& s);
  Error insertDefaultSettings(Session& s);
  Error lastError(const std::string& context) const;

  mutable std::mutex mu_;
  sqlite3* db_ = nullptr;  // Guarded by mu_ once open.
  std::string path_;       // Set once the file is open and prepared; guarded by mu_.
};

// The process-wide database, opened at start-up and closed at exit. A damaged file is kept aside
// and replaced by a fresh one (see OpenRecoveringDamage); `kept_as` then names the kept file.
Error InitDatabase(const std::string& path, std::string* kept_as);
Error CloseDatabase();
Database& GlobalDatabase();

}  // namespace transmuto
