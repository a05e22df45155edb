#include "backend/services/TaskManager.h"

#include <mutex>

namespace transmuto {

namespace {

bool isEndState(const std::string& s) {
  return s == status::kCompleted || s == status::kFailed || s == status::kCancelled;
}

}  // namespace

ConversionTask TaskManager::CreateTask(const std::string& id, const std::vector<std::string>& files,
                                       const std::string& /*target_format*/) {
  ConversionTask task;
  task.id = id;
  task.status = status::kPending;
  task.files.reserve(files.size());
  for (const auto& path : files) {
    FileConversionStatus f;
    f.input_path = path;
    task.files.push_back(std::move(f));
  }
  task.total_files = static_cast<int>(files.size());
  task.start_time = Timestamp::Now();
  std::unique_lock lock(mu_);
  tasks_[id] = task;
  return task;
}

std::optional<ConversionTask> TaskManager::GetTask(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  return it->second;
}

void TaskManager::UpdateTaskStatus(const std::string& id, const std::string& status) {
  {
    std::unique_lock lock(mu_);
    auto it = tasks_.find(id);
    if (it != tasks_.end()) {
      it->second.status = status;
      if (isEndState(status)) it->second.end_time = Timestamp::Now();
    }
  }
  notify(id);
}

void TaskManager::UpdateFileStatus(const std::string& id, int index, const std::string& status,
                                   int progress, const std::string& output_path, std::int64_t size,
                                   const std::string& error) {
  {
    std::unique_lock lock(mu_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    ConversionTask& task = it->second;
    if (index < 0 || index >= static_cast<int>(task.files.size())) return;
    FileConversionStatus& file = task.files[static_cast<std::size_t>(index)];
    file.status = status;
    file.progress = progress;
    if (!output_path.empty()) file.output_path = output_path;
    if (size > 0) file.size = size;
    if (!error.empty()) file.error = error;
    if (status == status::kCompleted) ++task.success_count;
    if (status == status::kFailed) ++task.failed_count;
    if (task.success_count + task.failed_count == task.total_files) {
      task.status =
          (task.failed_count > 0 && task.success_count == 0) ? status::kFailed : status::kCompleted;
      task.end_time = Timestamp::Now();
    }
  }
  notify(id);
}

void TaskManager::SetFileErrorCode(const std::string& id, int index, const std::string& code,
                                   const nlohmann::ordered_json& params) {
  std::unique_lock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  auto& files = it->second.files;
  if (index < 0 || index >= static_cast<int>(files.size())) return;
  files[static_cast<std::size_t>(index)].error_code = code;
  files[static_cast<std::size_t>(index)].error_params = params;
}

std::optional<ConversionProgress> TaskManager::GetProgress(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  const ConversionTask& task = it->second;
  ConversionProgress p;
  p.task_id = task.id;
  p.status = task.status;
  p.overall_progress =
      task.total_files > 0 ? (task.success_count + task.failed_count) * 100 / task.total_files : 0;
  for (const auto& f : task.files) {
    if (f.status == status::kRunning) {
      p.current_file = f.input_path;
      break;
    }
  }
  p.files = task.files;
  p.total_files = task.total_files;
  p.success_count = task.success_count;
  p.failed_count = task.failed_count;
  p.start_time = task.start_time;
  p.end_time = task.end_time;
  return p;
}

void TaskManager::DeleteTask(const std::string& id) {
  std::unique_lock lock(mu_);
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
    cb = callback_;
  }
  if (cb) cb(id);
}

}  // namespace transmuto
