/*
 * Stores finished conversion tasks in the database and reads them back as records for the history
 * page. SaveConversionHistory writes one conversion_history row for the task and one
 * conversion_files row per file inside a single BEGIN IMMEDIATE transaction. GetConversionHistory
 * pages through the task rows newest first and turns each into a HistoryRecord, whose ToJson gives
 * the page its field names. Each call opens its own session from db_, so no call depends on an
 * earlier one.
 */
#include "backend/services/HistoryService.h"

#include "backend/utils/Logger.h"

namespace transmuto {

// ordered_json keeps insertion order, so the page receives the keys in exactly the order written
// here.
nlohmann::ordered_json HistoryRecord::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["taskId"] = task_id;
  j["fromFormat"] = from_format;
  j["toFormat"] = to_format;
  j["fileCount"] = file_count;
  j["status"] = status;
  j["successCount"] = success_count;
  j["failedCount"] = failed_count;
  j["duration"] = duration;
  j["errorMessage"] = error_message;
  j["outputDir"] = output_dir;
  j["time"] = time;
  return j;
}

// Indent -1 gives compact one-line text. The replace handler writes invalid UTF-8 bytes as U+FFFD
// instead of throwing, so a malformed string in an option cannot stop the task from being saved.
std::string OptionsText(const nlohmann::json& options) {
  // nlohmann::json keeps object keys in a std::map, so dump() writes them in byte order.
  return options.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error HistoryService::SaveConversionHistory(const std::string& task_id, const ConversionTask& task,
                                            const std::string& source_format,
                                            const std::string& target_format,
                                            const std::string& output_dir,
                                            const nlohmann::json& options) {
  // A task with no end time is stored with a duration of 0.
  const std::int64_t duration = task.end_time ? DurationMillis(task.start_time, *task.end_time) : 0;
  std::string errors;
  // Errors are joined in file order with "; ", so files failing with "a" and "b" give "a; b". The
  // text is empty when no file has an error.
  for (const auto& f : task.files) {
    // A cancelled file's "Cancelled" says nothing the task's status does not.
    if (f.error.empty() || f.status == status::kCancelled) continue;
    if (!errors.empty()) errors += "; ";
    errors += f.error;
  }
  // Without an end time, completed_at is stored as SQL NULL (monostate) rather than as text.
  const SqlValue completed =
      task.end_time ? SqlValue(FormatRFC3339(task.end_time->wall)) : SqlValue(std::monostate{});

  auto s = db_.Use();
  // IMMEDIATE takes the write lock at once, so no other writer can interleave between the task row
  // and its file rows. If BEGIN fails, nothing has been written.
  if (Error err = s.Exec("BEGIN IMMEDIATE").error()) return err;
  auto inserted = s.Exec(
      "INSERT INTO conversion_history (task_id, source_format, target_format, file_count, "
      "output_dir, status, success_count, failed_count, duration, error_message, options, "
      "started_at, completed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {task_id, source_format, target_format, std::int64_t{task.total_files}, output_dir,
       task.status, std::int64_t{task.success_count}, std::int64_t{task.failed_count}, duration,
       errors, OptionsText(options), FormatRFC3339(task.start_time.wall), completed});
  // Rolling back here leaves no task row behind without its files.
  if (!inserted.ok()) {
    s.Exec("ROLLBACK").error().Ignore();
    return inserted.error();
  }
  for (const auto& f : task.files) {
    auto row = s.Exec(
        "INSERT INTO conversion_files (task_id, input_path, output_path, status, progress, "
        "error_message) VALUES (?, ?, ?, ?, ?, ?)",
        {task_id, f.input_path, f.output_path, f.status, std::int64_t{f.progress}, f.error});
    // A failed file row is only logged. The transaction goes on, so the task row commits together
    // with the file rows that did insert.
    if (!row.ok()) logger::Error("Failed to save file history: %v", row.error().text());
  }
  // If COMMIT fails, a rollback is tried so the session does not stay inside an open transaction.
  if (Error err = s.Exec("COMMIT").error()) {
    s.Exec("ROLLBACK").error().Ignore();
    return err;
  }
  return {};
}

ErrorOr<std::vector<HistoryRecord>> HistoryService::GetConversionHistory(int limit, int offset) {
  if (limit <= 0) limit = 50;
  auto s = db_.Use();
  // created_at has one-second resolution; ordering by id as well fixes the order of rows from the
  // same second, so pages neither repeat nor skip rows.
  auto rows = s.Query(
      "SELECT id, task_id, source_format, target_format, file_count, status, success_count, "
      "failed_count, duration, error_message, output_dir, created_at FROM conversion_history "
      "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
      {std::int64_t{limit}, std::int64_t{offset}});
  if (!rows.ok()) return rows.error();
  std::vector<HistoryRecord> out;
  for (const auto& row : *rows) {
    // get_if yields null when the column holds another type or NULL, which the readability checks
    // below rely on.
    const auto* id = std::get_if<std::int64_t>(&row[0]);
    const auto* file_count = std::get_if<std::int64_t>(&row[4]);
    const auto* success = std::get_if<std::int64_t>(&row[6]);
    const auto* failed = std::get_if<std::int64_t>(&row[7]);
    const std::string* texts[] = {
        std::get_if<std::string>(&row[1]),  std::get_if<std::string>(&row[2]),
        std::get_if<std::string>(&row[3]),  std::get_if<std::string>(&row[5]),
        std::get_if<std::string>(&row[10]), std::get_if<std::string>(&row[11])};
    // Unreadable rows are skipped instead of failing the whole page, so a page can hold fewer
    // records than the limit.
    bool readable = id && file_count && success && failed;
    for (const auto* t : texts) readable = readable && t != nullptr;
    // duration and error_message may be NULL; a NULL anywhere else makes the row unreadable.
    const auto* duration = std::get_if<std::int64_t>(&row[8]);
    const auto* error_message = std::get_if<std::string>(&row[9]);
    if (!std::holds_alternative<std::monostate>(row[8]) && duration == nullptr) readable = false;
    if (!std::holds_alternative<std::monostate>(row[9]) && error_message == nullptr) {
      readable = false;
    }
    if (!readable) continue;
    HistoryRecord r;
    r.id = *id;
    r.task_id = *texts[0];
    r.from_format = *texts[1];
    r.to_format = *texts[2];
    r.file_count = *file_count;
    r.status = *texts[3];
    r.success_count = *success;
    r.failed_count = *failed;
    // A NULL duration reads as 0 and a NULL error_message reads as empty text.
    r.duration = duration ? *duration : 0;
    r.error_message = error_message ? *error_message : "";
    r.output_dir = *texts[4];
    r.time = *texts[5];
    out.push_back(std::move(r));
  }
  return out;
}

Error HistoryService::ClearHistory() {
  // Only the task rows are deleted by this statement; the returned Error is empty on success.
  return db_.Use().Exec("DELETE FROM conversion_history").error();
}

Error HistoryService::DeleteHistoryItem(const std::string& task_id) {
  return db_.Use().Exec("DELETE FROM conversion_history WHERE task_id = ?", {task_id}).error();
}

}  // namespace transmuto
