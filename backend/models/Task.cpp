/*
 * Parses a conversion request from JSON with a check of each field's type, turns errors into
 * per-file error records, and writes file statuses, tasks and progress snapshots as JSON. Tasks
 * and snapshots share one block of keys through a template, so both lay out the files, counts and
 * times identically.
 */
#include "backend/models/Task.h"

namespace transmuto {

namespace {

nlohmann::ordered_json filesJson(const std::vector<FileConversionStatus>& files) {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& f : files) arr.push_back(f.ToJson());
  return arr;
}

// The keys a task and its progress snapshot share, in their order: "files" to "endTime".
template <typename T>
void appendFilesCountsAndTimes(nlohmann::ordered_json& j, const T& t) {
  // Any type with files, the three counts, start_time.wall and an optional end_time fits this
  // template.
  j["files"] = filesJson(t.files);
  j["totalFiles"] = t.total_files;
  j["successCount"] = t.success_count;
  j["failedCount"] = t.failed_count;
  j["startTime"] = FormatRFC3339Nano(t.start_time.wall);
  // endTime is written only once an end time is set.
  if (t.end_time) j["endTime"] = FormatRFC3339Nano(t.end_time->wall);
}

// The text up to the first line break, without trailing blanks: a tool's output or a traceback
// after it stays in the details.
std::string firstLine(const std::string& text) {
  // With no line break, find_first_of gives npos and the whole text is kept; "ffmpeg
  // failed\nTraceback..." gives "ffmpeg failed".
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// Gives messages such as "files" must be a list of paths.
Error wrongType(const char* key, const char* expected) {
  return Error::Make(std::string("\"") + key + "\" must be " + expected);
}

}  // namespace

ErrorOr<ConversionRequest> ConversionRequest::FromJson(const nlohmann::json& j) {
  if (!j.is_object()) return Error::Make("the request must be an object");
  ConversionRequest r;
  // An absent or null field keeps its default; the first field of a wrong type fails the whole
  // request.
  if (auto it = j.find("files"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return wrongType("files", "a list of paths");
    for (const auto& f : *it) {
      // One element that is not a string rejects the whole list.
      if (!f.is_string()) return wrongType("files", "a list of paths");
      r.files.push_back(f.get<std::string>());
    }
  }
  if (auto it = j.find("targetFormat"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return wrongType("targetFormat", "a text");
    r.target_format = it->get<std::string>();
  }
  if (auto it = j.find("outputDir"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return wrongType("outputDir", "a text");
    r.output_dir = it->get<std::string>();
  }
  if (auto it = j.find("options"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return wrongType("options", "an object");
    // The options are kept whole; their contents are not checked here.
    r.options = *it;
  }
  if (auto it = j.find("overwrite"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return wrongType("overwrite", "true or false");
    r.overwrite = it->get<bool>();
  }
  return r;
}

nlohmann::ordered_json ConversionRequest::ToJson() const {
  nlohmann::ordered_json j;
  j["files"] = files;
  j["targetFormat"] = target_format;
  j["outputDir"] = output_dir;
  // Re-parsing converts json to ordered_json; a null options value is left out entirely.
  if (!options.is_null()) j["options"] = nlohmann::ordered_json::parse(options.dump());
  // overwrite is written only when true, so its default adds no key.
  if (overwrite) j["overwrite"] = true;
  return j;
}

FileError FileError::From(const Error& error) {
  FileError f;
  // A success gives an empty record.
  if (error.ok()) return f;
  // Code and parameters are filled only for an AppError; any error still gets its text.
  if (const AppError* app = error.AsAppError()) {
    f.code = app->code;
    f.params = app->params;
  }
  f.details = error.text();
  f.text = firstLine(f.details);
  return f;
}

FileError FileError::Text(std::string text) {
  FileError f;
  // The full text stays in details, and text keeps its first line only.
  f.details = text;
  f.text = firstLine(text);
  return f;
}

FileError FileError::Cancelled() {
  FileError f;
  // A cancellation carries a code and a short text, with no details.
  f.code = codes::kCancelled;
  f.text = "Cancelled";
  return f;
}

nlohmann::ordered_json FileConversionStatus::ToJson() const {
  nlohmann::ordered_json j;
  j["inputPath"] = input_path;
  j["outputPath"] = output_path;
  j["status"] = status;
  j["progress"] = progress;
  // error, errorCode and errorParams are each written only when non-empty.
  if (!error.empty()) j["error"] = error;
  j["size"] = size;
  if (!error_code.empty()) j["errorCode"] = error_code;
  if (!error_params.empty()) j["errorParams"] = error_params;
  return j;
}

bool IsEndStatus(const std::string& s) {
  // Only these three statuses end a file or task; any other status is still in progress.
  return s == status::kCompleted || s == status::kFailed || s == status::kCancelled;
}

nlohmann::ordered_json ConversionTask::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["status"] = status;
  // cancelledCount follows the shared block, so both JSON objects keep the same key order there.
  appendFilesCountsAndTimes(j, *this);
  j["cancelledCount"] = cancelled_count;
  return j;
}

nlohmann::ordered_json ConversionProgress::ToJson() const {
  nlohmann::ordered_json j;
  j["taskId"] = task_id;
  j["status"] = status;
  j["overallProgress"] = overall_progress;
  j["currentFile"] = current_file;
  j["message"] = message;
  appendFilesCountsAndTimes(j, *this);
  j["cancelledCount"] = cancelled_count;
  j["weightedProgress"] = weighted_progress;
  j["elapsedMs"] = elapsed_ms;
  // remainingMs is written only when an estimate is set.
  if (remaining_ms) j["remainingMs"] = *remaining_ms;
  return j;
}

}  // namespace transmuto
