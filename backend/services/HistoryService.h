#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/models/Task.h"
#include "backend/utils/Database.h"
#include "backend/utils/Error.h"

namespace transmuto {

// One file of a stored task.
struct HistoryFileRecord {
  std::string input_path;
  std::string output_path;  // empty when none was written
  std::string status;
  std::string error;       // left out of the JSON when empty
  std::string error_code;  // left out when unknown (rows stored by older releases)
  nlohmann::ordered_json error_params = nlohmann::ordered_json::object();  // left out when empty

  nlohmann::ordered_json ToJson() const;
};

// One row of the history list as the page receives it.
struct HistoryRecord {
  std::int64_t id = 0;
  std::string task_id;
  std::string from_format;
  std::string to_format;
  std::int64_t file_count = 0;
  std::string status;
  std::int64_t success_count = 0;
  std::int64_t failed_count = 0;
  std::int64_t duration = 0;  // Milliseconds.
  std::string error_message;
  std::string output_dir;
  std::string time;  // created_at: "2025-03-02 14:05:09", local.
  std::vector<HistoryFileRecord> files;  // "files", in the task's order

  nlohmann::ordered_json ToJson() const;
};

// Records finished tasks and reads them back, newest first. Holds no state of its own; every
// operation is statements on the database it was given.
class HistoryService {
 public:
  explicit HistoryService(Database& db) : db_(db) {}

  // Writes the task row and one row per file as one unit, so a reader never sees half a task.
  Error SaveConversionHistory(const std::string& task_id, const ConversionTask& task,
                              const std::string& source_format, const std::string& target_format,
                              const std::string& output_dir, const nlohmann::json& options);
  // A page of records, newest first; a limit of 0 or less means 50.
  ErrorOr<std::vector<HistoryRecord>> GetConversionHistory(int limit, int offset);
  // How many tasks are stored.
  ErrorOr<std::int64_t> CountTasks();
  Error ClearHistory();
  Error DeleteHistoryItem(const std::string& task_id);

 private:
  // Reads the file rows of the tasks of one page into their records.
  Error attachFiles(Database::Session& s, std::vector<HistoryRecord>& records, int limit,
                    int offset);

  Database& db_;
};

// The options as stored: keys in ascending byte order; "null" for absent options.
std::string OptionsText(const nlohmann::json& options);

}  // namespace transmuto
