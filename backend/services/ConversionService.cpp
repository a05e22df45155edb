#include "backend/services/ConversionService.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "backend/models/FileInfo.h"
#include "backend/services/ConvertGuarded.h"
#include "backend/services/OutputNames.h"
#include "backend/utils/ErrorTexts.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/Logger.h"
#include "backend/utils/OutputErrors.h"
#include "backend/utils/ErrorCodes.h"

namespace transmuto {

namespace {

// "Conversion timeout" with the file's limit, keeping what the converter said for the details.
Error timeoutError(std::chrono::milliseconds limit, const Error& err) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const std::string text = limit < std::chrono::seconds(1) ? std::to_string(limit.count()) + "ms"
                                                          : FormatDuration(seconds);
  const std::string details = ErrorDetails(err);
  return Error::Wrap("Conversion timeout", CodedError(codes::kTimeout, {{"limit", text}},
                                                      details.empty() ? err.text() : details));
}

}  // namespace

// Everything a task's workers share; immutable once the task starts.
struct ConversionService::TaskRun {
  std::string id;
  ContextPtr ctx;
  ConversionRequest request;
  std::vector<std::string> outputs;
};

ConversionService::ConversionService(TaskManager& tasks, HistoryService& history,
                                     const Registry& registry, ConversionLimits limits,
                                     ProgressCoalescer::Clock progress_clock)
    : tasks_(tasks),
      history_(history),
      registry_(registry),
      limits_(limits),
      pacer_([this](const std::string& id, bool final) { sendProgress(id, final); },
             std::move(progress_clock)) {}

ConversionService::~ConversionService() { Shutdown(); }

void ConversionService::SetShell(std::shared_ptr<Shell> shell) {
  std::lock_guard lock(shell_mu_);
  shell_ = std::move(shell);
}

std::string ConversionService::newTaskId() {
  // Nanoseconds since the epoch, nudged forward when two starts fall in one clock tick so that
  // ids never repeat within a process.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::int64_t last = last_id_.load();
  std::int64_t next;
  do {
    next = now > last ? now : last + 1;
  } while (!last_id_.compare_exchange_weak(last, next));
  return "task-" + std::to_string(next);
}

ErrorOr<std::string> ConversionService::StartConversion(const ContextPtr& ctx,
                                                        const ConversionRequest& request) {
  if (request.files.empty()) return Error::App(codes::kNoFiles);
  // The one check of the request's files, for every caller (the bridge, the command line, tests):
  // a missing, unreadable or special file refuses the whole request before any task exists. The
  // converter's Validate checks each file again when its turn comes, which is not the same
  // question: the file may have gone or changed since the start, and a converter can be called
  // without this service (the benchmarks, the converter tests).
  for (const auto& file : request.files) {
    if (Error err = ValidateFile(file)) return err;
  }
  if (request.target_format.empty()) return Error::App(codes::kNoTargetFormat);

  auto run = std::make_shared<TaskRun>();
  run->id = newTaskId();
  run->request = request;
  run->outputs = PlanRequestOutputs(request);
  CancelFunc cancel;
  std::tie(run->ctx, cancel) = Context::WithCancel(ctx ? ctx : Context::Background());

  {
    std::lock_guard lock(mu_);
    if (shutting_down_) return Error::Make("the application is shutting down");
    tasks_.CreateTask(run->id, request.files, request.target_format);
    pacer_.Begin(run->id, static_cast<int>(request.files.size()));
    cancel_funcs_[run->id] = cancel;
    running_.insert(run->id);
  }
  std::thread([this, run] { processTask(run); }).detach();
  return run->id;
}

void ConversionService::processTask(std::shared_ptr<TaskRun> run) {
  tasks_.UpdateTaskStatus(run->id, status::kRunning);
  const int total = static_cast<int>(run->request.files.size());
  const int workers = std::max(1, std::min(limits_.max_concurrent, total));
  // Each pool thread takes the next file in list order, so at most `workers` files of this task
  // are inside the file steps at once, whatever the number of files.
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) {
      pool.emplace_back([this, &run, &next, total] {
        for (int i = next++; i < total; i = next++) processFileGuarded(*run, i);
      });
    }
  }
  try {
    complete(*run);
  } catch (...) {
    // The task's edge: whatever went wrong while finishing it, its worker still ends cleanly.
    ErrorFromException(std::current_exception(), "finishing task " + run->id).Ignore();
  }
  // Notify under the lock: once it is released, Shutdown may return and the service go away.
  std::lock_guard lock(mu_);
  running_.erase(run->id);
  workers_done_.notify_all();
}

void ConversionService::failFile(const TaskRun& run, int index, const Error& err) {
  const std::string sentence = DescribeError(err);
  std::string details = ErrorDetails(err);
  if (details.empty()) details = err.text();
  logger::Error("Task %s, file %s failed: %s\n%s", run.id,
                run.request.files[static_cast<std::size_t>(index)], sentence, details);
  details_.Put(run.id, index, details);
  FileError error;
  if (const AppError* app = err.AsAppError()) {
    error.code = app->code;
    error.params = PublicParams(*app);
  }
  error.text = sentence;
  tasks_.UpdateFileStatus(run.id, index, status::kFailed, 0, "", 0, error);
}

void ConversionService::cancelFile(const std::string& task_id, int index) {
  tasks_.UpdateFileStatus(task_id, index, status::kCancelled, 0, "", 0, FileError::Cancelled());
}

void ConversionService::processFileGuarded(const TaskRun& run, int index) {
  // The file's edge: an exception escaping the file steps fails this file, not the program.
  try {
    processFile(run, index);
  } catch (...) {
    const std::string& input = run.request.files[static_cast<std::size_t>(index)];
    Error err = ErrorFromException(std::current_exception(), "converting " + input);
    try {
      failFile(run, index, err);
    } catch (...) {
      logger::Error("Task %s: could not record the failure of %s", run.id, input);
    }
  }
}

std::optional<std::string> ConversionService::GetFileErrorDetails(const std::string& task_id,
                                                                  int index) const {
  return details_.Get(task_id, index);
}

void ConversionService::processFile(const TaskRun& run, int index) {
  // A file not started before the cancel is not started at all.
  if (run.ctx->Done()) return cancelFile(run.id, index);
  const std::string& input = run.request.files[static_cast<std::size_t>(index)];
  const std::string& target = run.request.target_format;
  tasks_.UpdateFileStatus(run.id, index, status::kRunning, 0, "", 0, FileError());

  const std::string source = GetFileFormat(input);
  if (source.empty()) return failFile(run, index, Error::App(codes::kUnknownFormat));
  auto converter = registry_.GetConverter(source, target);
  if (!converter.ok()) return failFile(run, index, converter.error());
  if (Error err = (*converter)->Validate(input, target)) return failFile(run, index, err);
  const std::string& output = run.outputs[static_cast<std::size_t>(index)];
  if (Error err = EnsureDir(output)) return failFile(run, index, err);

  // The converter writes beside the final file under a hidden name; the rename below publishes
  // it.
  const std::string temp = TemporaryOutputPath(output, target, ::getpid(), temp_counter_++);

  const std::chrono::milliseconds limit = (*converter)->TimeLimit().count() > 0
                                              ? std::chrono::milliseconds((*converter)->TimeLimit())
                                              : limits_.timeout;
  auto [file_ctx, release] = Context::WithTimeout(run.ctx, limit);
  const ProgressCallback progress = [this, &run, index, &output](int percent, const std::string&) {
    tasks_.UpdateFileStatus(run.id, index, status::kRunning, percent, output, 0, FileError());
  };
  Error err = ConvertGuarded(**converter, file_ctx, input, temp, target, run.request.options,
                             progress);
  const bool timed_out = err && err.IsDeadlineExceeded() && file_ctx->Err().IsDeadlineExceeded();
  release();

  std::error_code ec;
  if (err) {
    std::filesystem::remove(temp, ec);
    if (timed_out) return failFile(run, index, timeoutError(limit, err));
    // Whatever a converter says once its task was cancelled (a killed tool's exit status, say)
    // is the cancel's doing.
    if (run.ctx->Done()) return cancelFile(run.id, index);
    return failFile(run, index, err);
  }
  if (!std::filesystem::exists(temp, ec)) {
    return failFile(run, index, Error::App(codes::kNoOutput));
  }
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    const int code = ec.value();
    std::filesystem::remove(temp, ec);
    return failFile(run, index, OutputError("failed to move output into place", code, output));
  }
  auto info = GetFileInfo(output);
  tasks_.UpdateFileStatus(run.id, index, status::kCompleted, 100, output,
                          info.ok() ? info->size : 0, FileError());
}

void ConversionService::complete(const TaskRun& run) {
  {
    std::lock_guard lock(mu_);
    cancel_funcs_.erase(run.id);
  }
  // Every file has been counted, so the task manager has settled the task already; this only
  // covers a task it could not settle (it sets nothing over an end state).
  tasks_.UpdateTaskStatus(run.id, status::kFailed);
  const std::string source = GetFileFormat(run.request.files.front());
  if (auto task = tasks_.GetTask(run.id)) {
    if (Error err = history_.SaveConversionHistory(run.id, *task, source, run.request.target_format,
                                                   TaskOutputFolder(run.request),
                                                   run.request.options)) {
      logger::Error("Failed to save conversion history: %v", err);
    }
  }
  // The final event follows the history row, so whoever reads the history on it finds the task.
  pacer_.Final(run.id);
}

ErrorOr<ConversionProgress> ConversionService::GetProgress(const std::string& task_id) const {
  auto p = tasks_.GetProgress(task_id);
  if (!p) return Error::Make("task not found");
  return *p;
}

Error ConversionService::CancelConversion(const std::string& task_id) {
  CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    auto it = cancel_funcs_.find(task_id);
    if (it == cancel_funcs_.end()) return Error::Make("task not found or already completed");
    cancel = it->second;
  }
  // The files then end "cancelled" as their workers notice, and with the last of them the task.
  cancel();
  return {};
}

bool ConversionService::WaitForTask(const std::string& task_id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return workers_done_.wait_for(lock, timeout, [&] { return running_.count(task_id) == 0; });
}

bool ConversionService::HasRunningTasks() {
  std::lock_guard lock(mu_);
  return !running_.empty();
}

void ConversionService::Shutdown() {
  std::vector<CancelFunc> cancels;
  {
    std::lock_guard lock(mu_);
    shutting_down_ = true;
    for (auto& [id, fn] : cancel_funcs_) cancels.push_back(fn);
  }
  for (auto& fn : cancels) fn();
  std::unique_lock lock(mu_);
  workers_done_.wait(lock, [&] { return running_.empty(); });
}

void ConversionService::emitProgress(const std::string& task_id) { pacer_.Changed(task_id); }

void ConversionService::sendProgress(const std::string& task_id, bool final) {
  std::shared_ptr<Shell> shell;
  {
    std::lock_guard lock(shell_mu_);
    shell = shell_;
  }
  if (!shell) return;
  // An end state goes out only as the final event, which waits for the history row.
  if (!final && IsEndStatus(tasks_.GetStatus(task_id))) return;
  auto p = tasks_.GetProgress(task_id);
  if (!p || (!final && IsEndStatus(p->status))) return;
  shell->EmitEvent("conversionProgress", p->ToJson());
  logger::Info("Emitted progress for task %s: %d%%", task_id, p->overall_progress);
}

}  // namespace transmuto
