#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/models/Task.h"
#include "backend/services/RemainingTime.h"

namespace transmuto {

// Keeps every task of the process in memory and moves files and tasks through their states.
// After each status or file update it calls the progress callback with the task id, always
// after releasing its lock (the callback reads back through GetProgress). Thread-safe.
//
// A task is settled when its completed, failed and cancelled files add up to all of them: it then
// ends "cancelled" when any file was cancelled, else "failed" when none succeeded, else
// "completed". An end status, once set, is never replaced.
class TaskManager {
 public:
  using ProgressCallback = std::function<void(const std::string& task_id)>;
  using Clock = std::function<Timestamp()>;

  // `clock` stands in for Timestamp::Now (tests move time themselves).
  explicit TaskManager(Clock clock = {});

  // Stores a new pending task with one pending file per path, replacing any task with the id.
  ConversionTask CreateTask(const std::string& id, const std::vector<std::string>& files,
                            const std::string& target_format);
  std::optional<ConversionTask> GetTask(const std::string& id) const;
  // Sets the status (and the end time for an end state) unless the task already has an end
  // state; calls back even without such a task.
  void UpdateTaskStatus(const std::string& id, const std::string& status);
  // Updates one file; empty output path, size 0 and an empty error keep the earlier values. A
  // file in an end state keeps it. Counts completed, failed and cancelled files and settles the
  // task when all are counted. Without such a task or index nothing changes and nothing is
  // called.
  void UpdateFileStatus(const std::string& id, int index, const std::string& status, int progress,
                        const std::string& output_path, std::int64_t size, const FileError& error);
  // The same with a bare error text, or with the failing Error (its code and parameters go with
  // it).
  void UpdateFileStatus(const std::string& id, int index, const std::string& status, int progress,
                        const std::string& output_path, std::int64_t size,
                        const std::string& error);
  void UpdateFileStatus(const std::string& id, int index, const std::string& status, int progress,
                        const std::string& output_path, std::int64_t size, const Error& error);
  std::optional<ConversionProgress> GetProgress(const std::string& id) const;
  // The task's status alone, without copying its files; empty without such a task.
  std::string GetStatus(const std::string& id) const;
  // How many files the task has; 0 without such a task.
  int FileCount(const std::string& id) const;
  void DeleteTask(const std::string& id);
  void SetProgressCallback(ProgressCallback callback);

  // For tests: how many file entries GetProgress and GetTask have copied so far.
  std::int64_t FilesCopied() const { return files_copied_.load(); }

 private:
  struct Entry {
    ConversionTask task;
    // Guarded by eta_mu_: snapshots update it under the read lock.
    mutable RemainingTime remaining;
  };
  void notify(const std::string& id) const;
  Timestamp now() const { return clock_ ? clock_() : Timestamp::Now(); }

  Clock clock_;
  mutable std::shared_mutex mu_;
  mutable std::mutex eta_mu_;
  std::map<std::string, Entry> tasks_;  // Guarded by mu_.
  ProgressCallback callback_;           // Guarded by mu_.
  mutable std::atomic<std::int64_t> files_copied_{0};
};

}  // namespace transmuto
