/*
 * Decides whether a SQLite file is damaged and, if so, renames it and its journal files aside so
 * that a fresh one can be created. The probe first reads the schema version. It runs the slower
 * quick_check only when the note left at the last clean close no longer matches the file's size
 * and time. Database::Close calls RecordCleanClose to write that note. OpenRecoveringDamage probes
 * the file, opens it, probes again if the open failed, and sets the file aside only when a probe
 * finds damage.
 */
#include "backend/utils/DatabaseRecovery.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backend/utils/Logger.h"

namespace transmuto {

namespace {

bool isDamageCode(int rc) {
  // Extended codes keep the primary code in the low 8 bits; SQLITE_IOERR_SHORT_READ, for example,
  // masks to SQLITE_IOERR and does not count as damage.
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Steps one statement and reports whether it met damage; `ok_text` receives the first column of
// the first row when there is one.
bool statementMeetsDamage(sqlite3* db, const char* sql, std::string* first) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    // Preparing reads the schema, so damage can surface here either in the returned code or only
    // in the connection's extended code.
    return isDamageCode(rc) || isDamageCode(sqlite3_extended_errcode(db));
  }
  rc = sqlite3_step(stmt);
  // A result other than a row, such as SQLITE_DONE, leaves *first untouched.
  if (rc == SQLITE_ROW && first != nullptr) {
    const auto* text = sqlite3_column_text(stmt, 0);
    *first = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  return isDamageCode(rc);
}

std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Sizes and modification times of the file and its write-ahead log, as one line.
std::string fileState(const std::string& path) {
  std::string state;
  // A file that is missing or cannot be read adds "- ", so a database with no log gives a line
  // such as "4096:123 - ".
  for (const std::string& file : {path, path + "-wal"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // last_write_time is skipped once file_size has failed, so ec keeps that first failure.
    const auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(file, ec);
    if (ec) {
      state += "- ";
      continue;
    }
    state += std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count()) + " ";
  }
  return state;
}

std::string cleanNotePath(const std::string& path) { return path + "-clean"; }

bool unchangedSinceCleanClose(const std::string& path) {
  std::ifstream in(cleanNotePath(path));
  std::string line;
  // A missing or unreadable note gives false, which forces the full check.
  return std::getline(in, line) && line == fileState(path);
}

// Renames the file and its journal companions; returns the new path of the main file.
ErrorOr<std::string> keepAside(const std::string& path) {
  std::string target = path + ".damaged-" + stamp();
  std::error_code ec;
  // The stamp has one-second resolution, so a second set-aside within the same second becomes
  // "-2", then "-3".
  for (int n = 2; std::filesystem::exists(target, ec); ++n) {
    target = path + ".damaged-" + stamp() + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, target, ec);
  if (ec) return Error::Make("rename " + path + ": " + ec.message());
  // Removes the note so that the fresh file is never judged against the old file's state.
  std::filesystem::remove(cleanNotePath(path), ec);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (std::filesystem::exists(path + suffix, ec)) {
      // Failures to rename a companion do not fail the call; only the main file's rename decides
      // the result.
      std::filesystem::rename(path + suffix, target + suffix, ec);
    }
  }
  return target;
}

}  // namespace

bool IsDamagedDatabase(const std::string& path) {
  std::error_code ec;
  // A missing path or a directory counts as undamaged, so Open goes on to create the file.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  sqlite3* db = nullptr;
  // Opened read-only, so probing never creates or changes the file.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    const bool damaged = isDamageCode(rc);
    sqlite3_close(db);
    return damaged;
  }
  sqlite3_busy_timeout(db, 2000);
  std::string verdict;
  bool damaged = statementMeetsDamage(db, "PRAGMA schema_version", nullptr);
  if (!damaged && !unchangedSinceCleanClose(path)) {
    // On a sound file quick_check's first row is "ok"; any other text describes a problem.
    damaged = statementMeetsDamage(db, "PRAGMA quick_check", &verdict) ||
              (!verdict.empty() && verdict != "ok");
  }
  sqlite3_close(db);
  return damaged;
}

void RecordCleanClose(const std::string& path) {
  const std::string note = cleanNotePath(path);
  const std::string partial = note + ".part";
  std::error_code ec;
  {
    // Written to ".part" and then renamed, so an interrupted write never leaves a partial note
    // that could match.
    std::ofstream out(partial, std::ios::trunc);
    out << fileState(path) << '\n';
    if (!out.flush()) {
      std::filesystem::remove(partial, ec);
      return;
    }
  }
  std::filesystem::rename(partial, note, ec);
  if (ec) std::filesystem::remove(partial, ec);
}

Error OpenRecoveringDamage(Database& db, const std::string& path, std::string* kept_as) {
  // Left empty unless the file is set aside.
  kept_as->clear();
  if (!IsDamagedDatabase(path)) {
    Error err = db.Open(path);
    // A file can look sound to the probe and still fail while the schema is read.
    if (!err || !IsDamagedDatabase(path)) return err;
  }
  auto kept = keepAside(path);
  if (!kept.ok()) return Error::Wrap("failed to set the damaged database aside", kept.error());
  *kept_as = *kept;
  logger::Error("The history database %s was damaged; it was kept as %s and a new one started",
                path, *kept);
  // The path is now free, so Open creates a new database there.
  return db.Open(path);
}

}  // namespace transmuto
