#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/converters/Registry.h"
#include "backend/models/Task.h"
#include "backend/services/ErrorDetailsStore.h"
#include "backend/services/HistoryService.h"
#include "backend/services/OutputNames.h"
#include "backend/services/ProgressCoalescer.h"
#include "backend/services/Shell.h"
#include "backend/services/TaskManager.h"
#include "backend/utils/Context.h"

namespace transmuto {

// Limits the service works with; the defaults come from the configuration.
struct ConversionLimits {
  int max_concurrent = 3;                     // Files of one task inside the file steps at once.
  std::chrono::milliseconds timeout{300000};  // Per file, unless the converter declares its own.
};

// Turns start requests into tasks and runs each task's files through their converters on a small
// pool of worker threads (at most max_concurrent per task, taken in list order), with a time
// limit per file, cancellation, progress events (coalesced: see ProgressCoalescer) and a history
// row per task.
//
// A cancel stops the task's running files and skips the ones not started: they end
// "cancelled" (code "ERR_CANCELLED"), and the task ends "cancelled" unless every file had ended
// by itself. The final event goes out after the task's history row is written.
//
// Outputs are written to a temporary name beside the final one and renamed into place only when
// the converter succeeds, so a failed, timed-out or cancelled file never leaves a partial output
// (and an existing file at the output path survives). Two files of one task that would share an
// output name get " (2)", " (3)", ... before the extension.
//
// Thread-safety: all public members may be called from any thread. Shutdown() cancels every
// running task and waits for their workers; it must run before the service is destroyed (the
// destructor calls it).
class ConversionService {
 public:
  // `progress_clock` replaces the steady clock for the pacing of progress events (tests).
  ConversionService(TaskManager& tasks, HistoryService& history, const Registry& registry,
                    ConversionLimits limits, ProgressCoalescer::Clock progress_clock = {});
  ~ConversionService();
  ConversionService(const ConversionService&) = delete;
  ConversionService& operator=(const ConversionService&) = delete;

  // Hands in the shell that receives progress events; no events go out before.
  void SetShell(std::shared_ptr<Shell> shell);

  // Checks the request (its files once, for every caller), creates the task, starts its worker and returns the task id at once.
  ErrorOr<std::string> StartConversion(const ContextPtr& ctx, const ConversionRequest& request);
  // The snapshot of a task; "task not found" when there is none.
  ErrorOr<ConversionProgress> GetProgress(const std::string& task_id) const;
  // Cancels a running task; "task not found or already completed" otherwise.
  Error CancelConversion(const std::string& task_id);
  // Blocks until the task's worker has finished (history written, last event sent), or the
  // timeout passes; true when finished. An id that never ran counts as finished.
  bool WaitForTask(const std::string& task_id, std::chrono::milliseconds timeout);
  // Whether any task's worker still runs (the window asks before it closes).
  bool HasRunningTasks();
  // Cancels all tasks and waits for their workers.
  void Shutdown();

  // The full text behind a failed file's short error (an outside program's output, an
  // exception's text), while the program runs; none for a file that did not fail.
  std::optional<std::string> GetFileErrorDetails(const std::string& task_id, int index) const;

  // The progress emitter installed as the task manager's callback: hands the change to the
  // coalescer, which sends the snapshot when its time comes.
  void emitProgress(const std::string& task_id);

 private:
  struct TaskRun;
  void processTask(std::shared_ptr<TaskRun> run);
  void processFile(const TaskRun& run, int index);
  void processFileGuarded(const TaskRun& run, int index);
  // Fails the file with the error's English sentence, its code and parameters, and keeps its
  // details; logs all of it with the task and the file.
  void failFile(const TaskRun& run, int index, const Error& err);
  void cancelFile(const std::string& task_id, int index);
  void complete(const TaskRun& run);
  void sendProgress(const std::string& task_id, bool final);
  std::string newTaskId();

  TaskManager& tasks_;
  HistoryService& history_;
  const Registry& registry_;
  const ConversionLimits limits_;

  mutable std::mutex shell_mu_;
  std::shared_ptr<Shell> shell_;  // Guarded by shell_mu_.
  ErrorDetailsStore details_;

  std::mutex mu_;
  std::condition_variable workers_done_;
  std::map<std::string, CancelFunc> cancel_funcs_;  // Guarded by mu_.
  std::set<std::string> running_;                   // Tasks whose worker runs. Guarded by mu_.
  bool shutting_down_ = false;                      // Guarded by mu_.

  std::atomic<std::int64_t> last_id_{0};
  std::atomic<std::uint64_t> temp_counter_{0};
  // Last: its thread sends through the members above, so it goes first.
  ProgressCoalescer pacer_;
};

}  // namespace transmuto
