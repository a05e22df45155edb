#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/models/Timestamp.h"
#include "backend/utils/Error.h"

namespace transmuto {

namespace status {
inline constexpr const char* kPending = "pending";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kCompleted = "completed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kCancelled = "cancelled";
}  // namespace status

// The argument of a start.
struct ConversionRequest {
  std::vector<std::string> files;
  std::string target_format;
  std::string output_dir;
  // Option values keyed by option key; null when the request had none.
  nlohmann::json options;
  // Replace files of the output names that already exist in the folder; by default they are
  // kept and the new file takes the next free " (n)" name.
  bool overwrite = false;
  // Write each output into its input's own folder; `output_dir` is then not used.
  bool beside_input = false;

  // Decodes {"files": [...], "targetFormat": "...", "outputDir": "...", "options": {...},
  // "overwrite": false, "besideInput": false}. Absent
  // keys keep their empty values; a key of the wrong type is an error naming the key.
  static ErrorOr<ConversionRequest> FromJson(const nlohmann::json& j);
  nlohmann::ordered_json ToJson() const;
};

// One file of a task.
struct FileConversionStatus {
  std::string input_path;
  std::string output_path;
  std::string status = status::kPending;
  int progress = 0;
  std::string error;  // Left out of the JSON when empty.
  std::int64_t size = 0;

  nlohmann::ordered_json ToJson() const;
};

// One task: the files of one start and their outcome.
struct ConversionTask {
  std::string id;
  std::string status = status::kPending;
  std::vector<FileConversionStatus> files;
  int total_files = 0;
  int success_count = 0;
  int failed_count = 0;
  Timestamp start_time;
  std::optional<Timestamp> end_time;  // Left out of the JSON when absent.

  nlohmann::ordered_json ToJson() const;
};

// The snapshot of a task sent to the page.
struct ConversionProgress {
  std::string task_id;
  std::string status;
  int overall_progress = 0;
  std::string current_file;
  std::string message;  // Always empty, always written.
  std::vector<FileConversionStatus> files;
  int total_files = 0;
  int success_count = 0;
  int failed_count = 0;
  Timestamp start_time;
  std::optional<Timestamp> end_time;

  nlohmann::ordered_json ToJson() const;
};

}  // namespace transmuto
