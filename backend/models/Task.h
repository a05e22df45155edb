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

namespace codes {
// A file stopped, or never started, because the user cancelled its task.
inline constexpr const char* kCancelled = "ERR_CANCELLED";
}  // namespace codes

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

  // Decodes {"files": [...], "targetFormat": "...", "outputDir": "...", "options": {...},
  // "overwrite": false}. Absent
  // keys keep their empty values; a key of the wrong type is an error naming the key.
  static ErrorOr<ConversionRequest> FromJson(const nlohmann::json& j);
  nlohmann::ordered_json ToJson() const;
};

// Why a file did not convert, as the file's status carries it: a stable code with its named
// parameters when the failure has one, and one short English line. `details` keeps the whole
// text of the failure (a tool's output, say) for the log and for whoever asks; it is never sent
// with progress.
struct FileError {
  std::string code;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  std::string text;
  std::string details;

  // The code and parameters of the error's AppError (when it has one) and the first line of
  // its text.
  static FileError From(const Error& error);
  // Only a text, as the steps that fail without an Error give.
  static FileError Text(std::string text);
  // A file stopped by the user's cancel: "ERR_CANCELLED", "Cancelled".
  static FileError Cancelled();
  bool empty() const { return code.empty() && text.empty(); }
};

// One file of a task.
struct FileConversionStatus {
  std::string input_path;
  std::string output_path;
  std::string status = status::kPending;
  int progress = 0;
  std::string error;  // Left out of the JSON when empty.
  std::int64_t size = 0;
  std::string error_code;  // Left out of the JSON when empty.
  nlohmann::ordered_json error_params = nlohmann::ordered_json::object();  // Left out when empty.
  std::string error_details;                                               // Never in the JSON.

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
  int cancelled_count = 0;
  // Sum over the files of 100 for a finished one and its own percentage for a running one; kept
  // up to date with every change so that the weighted figure costs nothing per snapshot.
  std::int64_t weighted_sum = 0;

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
  int cancelled_count = 0;
  int weighted_progress = 0;  // 0-100, running files counted by their own percentage.
  std::int64_t elapsed_ms = 0;
  std::optional<std::int64_t> remaining_ms;  // Left out while it cannot be estimated.

  nlohmann::ordered_json ToJson() const;
};

// True for "completed", "failed" and "cancelled": a task or file in one of them stays there.
bool IsEndStatus(const std::string& status);

}  // namespace transmuto
