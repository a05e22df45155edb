/*
 * Holds each task in a map under a shared mutex: updates take it exclusively, reads take it
 * shared, and notify runs only after it is released. weightOf turns each file into a weight that
 * weighted_sum tracks incrementally, so GetProgress gets the weighted share and the remaining-time
 * input without walking the files again. Per-status counters decide when a task settles.
 * GetProgress changes the entry's RemainingTime while holding only the shared lock, so eta_mu_
 * makes concurrent readers take turns.
 */
#include "backend/services/TaskManager.h"

#include <algorithm>
#include <mutex>

namespace transmuto {

namespace {

// What one file adds to its task's weighted sum.
int weightOf(const FileConversionStatus& f) {
  // An ended file counts in full, whether it completed, failed or was cancelled.
  if (IsEndStatus(f.status)) return 100;
  if (f.status == status::kRunning) return std::clamp(f.progress, 0, 100);
  return 0;
}

std::string settledStatus(const ConversionTask& task) {
  // Cancellation wins: 1 cancelled and 3 completed gives cancelled. 0 completed and 2 failed gives
  // failed; 3 completed and 1 failed gives completed.
  if (task.cancelled_count > 0) return status::kCancelled;
  if (task.failed_count > 0 && task.success_count == 0) return status::kFailed;
  return status::kCompleted;
}

std::int64_t millisBetween(const Timestamp& from, const Timestamp& to) {
  // A negative span gives 0.
  return std::max<std::int64_t>(0, DurationMillis(from, to));
}

}  // namespace

TaskManager::TaskManager(Clock clock) : clock_(std::move(clock)) {}

ConversionTask TaskManager::CreateTask(const std::string& id, const std::vector<std::string>& files,
                                       const std::string& /*target_format*/) {
  Entry entry;
  ConversionTask& task = entry.task;
  task.id = id;
  task.status = status::kPending;
  task.files.reserve(files.size());
  for (const auto& path : files) {
    FileConversionStatus f;
    f.input_path = path;
    task.files.push_back(std::move(f));
  }
  task.total_files = static_cast<int>(files.size());
  task.start_time = now();
  // The copy is taken before the entry is moved into the map, so the caller's snapshot needs no
  // lock.
  ConversionTask copy = task;
  // Only the insertion is exclusive. Assigning by id replaces any earlier task of that id, its
  // estimator included.
  std::unique_lock lock(mu_);
  tasks_[id] = std::move(entry);
  return copy;
}

std::optional<ConversionTask> TaskManager::GetTask(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  // The counter is atomic, so readers holding the shared lock together can add to it.
  files_copied_ += static_cast<std::int64_t>(it->second.task.files.size());
  return it->second.task;
}

void TaskManager::UpdateTaskStatus(const std::string& id, const std::string& status) {
  {
    std::unique_lock lock(mu_);
    auto it = tasks_.find(id);
    // An end status is never replaced, yet notify below runs even when nothing changed.
    if (it != tasks_.end() && !IsEndStatus(it->second.task.status)) {
      it->second.task.status = status;
      if (IsEndStatus(status)) it->second.task.end_time = now();
    }
  }
  notify(id);
}

void TaskManager::UpdateFileStatus(const std::string& id, int index, const std::string& status,
                                   int progress, const std::string& output_path, std::int64_t size,
                                   const FileError& error) {
  {
    std::unique_lock lock(mu_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    ConversionTask& task = it->second.task;
    if (index < 0 || index >= static_cast<int>(task.files.size())) return;
    FileConversionStatus& file = task.files[static_cast<std::size_t>(index)];
    // An ended file keeps its state, so a late update cannot count it twice.
    if (IsEndStatus(file.status)) return;
    const int weight_before = weightOf(file);
    file.status = status;
    file.progress = progress;
    if (!output_path.empty()) file.output_path = output_path;
    if (size > 0) file.size = size;
    if (!error.empty()) {
      file.error = error.text;
      file.error_code = error.code;
      file.error_params = error.params;
      file.error_details = error.details;
    }
    // The sum changes by the file's change in weight: a running file at 40 that completes adds 60.
    task.weighted_sum += weightOf(file) - weight_before;
    // The counters grow only on a move into an end status, since ended files returned earlier.
    if (status == status::kCompleted) ++task.success_count;
    if (status == status::kFailed) ++task.failed_count;
    if (status == status::kCancelled) ++task.cancelled_count;
    // The task settles once all its files are counted: with 3 files, 2 completed and 1 failed, it
    // settles as completed.
    if (!IsEndStatus(task.status) &&
        task.success_count + task.failed_count + task.cancelled_count == task.total_files) {
      task.status = settledStatus(task);
      task.end_time = now();
    }
  }
  notify(id);
}

void TaskManager::UpdateFileStatus(const std::string& id, int index, const std::string& status,
                                   int progress, const std::string& output_path, std::int64_t size,
                                   const std::string& error) {
  // An empty text becomes an empty FileError, so the file keeps any earlier error.
  UpdateFileStatus(id, index, status, progress, output_path, size,
                   error.empty() ? FileError() : FileError::Text(error));
}

void TaskManager::UpdateFileStatus(const std::string& id, int index, const std::string& status,
                                   int progress, const std::string& output_path, std::int64_t size,
                                   const Error& error) {
  UpdateFileStatus(id, index, status, progress, output_path, size, FileError::From(error));
}

std::optional<ConversionProgress> TaskManager::GetProgress(const std::string& id) const {
  const Timestamp at = now();
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  const ConversionTask& task = it->second.task;
  ConversionProgress p;
  p.task_id = task.id;
  p.status = task.status;
  const int total = task.total_files;
  const int finished = task.success_count + task.failed_count + task.cancelled_count;
  // The overall share counts only ended files, while the weighted share also counts running
  // progress. With 4 files, one done and one running at 50, overall is 25 and weighted is 150/4 =
  // 37.
  p.overall_progress = total > 0 ? finished * 100 / total : 0;
  p.weighted_progress = total > 0 ? static_cast<int>(task.weighted_sum / total) : 0;
  for (const auto& f : task.files) {
    // The first running file in list order is reported.
    if (f.status == status::kRunning) {
      p.current_file = f.input_path;
      break;
    }
  }
  files_copied_ += static_cast<std::int64_t>(task.files.size());
  p.files = task.files;
  p.total_files = total;
  p.success_count = task.success_count;
  p.failed_count = task.failed_count;
  p.cancelled_count = task.cancelled_count;
  p.start_time = task.start_time;
  p.end_time = task.end_time;
  // An ended task measures to its end time, so its elapsed time stops growing.
  p.elapsed_ms = millisBetween(task.start_time, task.end_time ? *task.end_time : at);
  if (!IsEndStatus(task.status) && total > 0) {
    std::lock_guard eta(eta_mu_);
    // The weighted sum becomes a share: 150 over 4 files gives 0.375.
    const double done = static_cast<double>(task.weighted_sum) / (100.0 * total);
    // The estimator's state moves on with every call, so each GetProgress is one smoothing step.
    p.remaining_ms = it->second.remaining.Update(done, p.elapsed_ms);
  }
  return p;
}

std::string TaskManager::GetStatus(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? std::string() : it->second.task.status;
}

int TaskManager::FileCount(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? 0 : it->second.task.total_files;
}

void TaskManager::DeleteTask(const std::string& id) {
  std::unique_lock lock(mu_);
  // Erasing the entry also drops its estimator.
  tasks_.erase(id);
}

void TaskManager::SetProgressCallback(ProgressCallback callback) {
  std::unique_lock lock(mu_);
  callback_ = std::move(callback);
}

void TaskManager::notify(const std::string& id) const {
  ProgressCallback cb;
  {
    std::shared_lock lock(mu_);
    // The callback is copied under the lock and called after release, so a callback that reads
    // back through GetProgress takes mu_ afresh.
    cb = callback_;
  }
  if (cb) cb(id);
}

}  // namespace transmuto
