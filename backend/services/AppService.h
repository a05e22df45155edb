#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/converters/Registry.h"
#include "backend/models/Result.h"
#include "backend/models/Task.h"
#include "backend/services/ConversionService.h"
#include "backend/services/HistoryService.h"
#include "backend/services/PresetService.h"
#include "backend/services/Shell.h"
#include "backend/services/TaskManager.h"
#include "backend/services/UpdateService.h"
#include "backend/utils/Database.h"

namespace transmuto {

// The facade the front ends call: every method answers with a Result whose failures carry a
// coded AppError. Owns the task manager and the conversion and history services. Holds no
// mutable state after Startup; methods may be called from several threads at once.
class AppService {
 public:
  // `update_url` is the update endpoint's base address; empty means the configured one.
  AppService(Database& db, const Registry& registry, ConversionLimits limits,
             std::string update_url = "", HTTPClientOptions http = {});
  ~AppService();
  AppService(const AppService&) = delete;
  AppService& operator=(const AppService&) = delete;

  // Stores the shell (for dialogs and events) and logs "Application started".
  void Startup(std::shared_ptr<Shell> shell);
  // Cancels running tasks and waits for their workers.
  void Shutdown();

  Result SelectFiles();
  Result GetFileInfo(const std::string& path);
  // Every path of one drop or dialog at once: folders expanded, unreadable files and formats
  // nothing reads refused with a code (see DescribeFiles in FileDescriptions.h).
  Result DescribeFiles(const std::vector<std::string>& paths);
  // A folder dialog for inputs; the empty text when the user cancels.
  Result SelectInputFolder();
  Result GetSupportedFormats();
  // The format records (FormatInfo's JSON form) in order of first registration, one per id:
  // what the engine knows of each format (name, extensions, targets, icon and category). A
  // format registered by several categories keeps the record registered last ("txt" is an
  // ebook, "gif" a video); a pair's own category is its converter's, in GetSupportedFormats.
  Result GetFormats();
  Result ValidateConversion(const std::string& from, const std::string& to);
  Result GetConversionOptions(const std::string& from, const std::string& to);
  Result StartConversion(const ConversionRequest& request);
  Result GetConversionProgress(const std::string& task_id);
  Result CancelConversion(const std::string& task_id);
  // {"details": the full text behind a failed file's error} for a task of this run.
  Result GetFileErrorDetails(const std::string& task_id, int index);
  Result SelectOutputDirectory();
  Result OpenOutputFolder(const std::string& path);
  Result GetConversionHistory(int limit, int offset);
  Result ClearConversionHistory();
  Result DeleteHistoryItem(const std::string& task_id);
  Result GetAppInfo();
  Result CheckForUpdates();
  // {"ffmpeg": {"installed", "version", "path"}, "calibre": {...}}: version and path are empty
  // when the tool is missing. Probes both tools, so it takes as long as their version runs.
  Result GetToolStatus();

  // Named presets (see PresetService): list (both formats empty for all), save, rename, delete,
  // apply (the values over the pair's defaults), export to and import from a file.
  Result ListPresets(const std::string& from, const std::string& to);
  Result SavePreset(const Preset& preset, bool replace);
  Result RenamePreset(const std::string& old_name, const std::string& new_name);
  Result DeletePreset(const std::string& name);
  Result ApplyPreset(const std::string& name);
  Result ExportPresets(const std::string& path);
  Result ImportPresets(const std::string& path);

  // Notices for the user that the window shows once, such as a damaged history that was set
  // aside at start: each {"key": <message key>, "params": {...}}.
  void AddNotice(nlohmann::ordered_json notice);
  // The notices not yet taken, oldest first; each is handed out once.
  Result TakeNotices();

  // For front ends that must not exit before a task is over (the command line).
  bool WaitForTask(const std::string& task_id, std::chrono::milliseconds timeout);
  // Whether a conversion is under way; closing the window then asks the user first.
  bool HasRunningTasks();

  ConversionService& conversion() { return conversion_; }

 private:
  std::shared_ptr<Shell> shell() const;

  const Registry& registry_;
  TaskManager tasks_;
  HistoryService history_;
  PresetService presets_;
  ConversionService conversion_;
  UpdateService updates_;
  ContextPtr ctx_;
  CancelFunc cancel_ctx_;
  mutable std::mutex mu_;
  std::shared_ptr<Shell> shell_;                 // Guarded by mu_.
  std::vector<nlohmann::ordered_json> notices_;  // Guarded by mu_.
};

}  // namespace transmuto
