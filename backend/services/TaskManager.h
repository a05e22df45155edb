#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/models/Task.h"

namespace transmuto {

// Keeps every task of the process in memory and moves files and tasks through their states.
// After each status or file update it calls the progress callback with the task id, always
// after releasing its lock (the callback reads back through GetProgress). Thread-safe.
class TaskManager {
 public:
  using ProgressCallback = std::function<void(const std::string& task_id)>;

  // Stores a new pending task with one pending file per path, replacing any task with the id.
  ConversionTask CreateTask(const std::string& id, const std::vector<std::string>& files,
                            const std::string& target_format);
  std::optional<ConversionTask> GetTask(const std::string& id) const;
  // Sets the status (and the end time for an end state); calls back even without such a task.
  void UpdateTaskStatus(const std::string& id, const std::string& status);
  // Updates one file; empty output path, size 0 and empty error keep the earlier values. Counts
  // completed and failed files and settles the task when all are counted. Without such a task
  // or index nothing changes and nothing is called.
  void UpdateFileStatus(const std::string& id, int index, const std::string& status, int progress,
                        const std::string& output_path, std::int64_t size,
                        const std::string& error);
  // Sets the code and parameters of a file's failure, without an event: called just before the
  // update that fails the file, so that its event carries them.
  void SetFileErrorCode(const std::string& id, int index, const std::string& code,
                        const nlohmann::ordered_json& params);
  std::optional<ConversionProgress> GetProgress(const std::string& id) const;
  void DeleteTask(const std::string& id);
  void SetProgressCallback(ProgressCallback callback);

 private:
  void notify(const std::string& id) const;

  mutable std::shared_mutex mu_;
  std::map<std::string, ConversionTask> tasks_;  // Guarded by mu_.
  ProgressCallback callback_;                    // Guarded by mu_.
};

}  // namespace transmuto
