#include "cli/TaskFollower.h"

#include "backend/models/Task.h"
#include "cli/StopSignals.h"

namespace transmuto::cli {

namespace {

// How often the loop looks for a stop signal while nothing else happens.
constexpr std::chrono::milliseconds kSignalCheck{50};

}  // namespace

std::string FollowTask(Runtime& rt, const std::string& task_id,
                       const std::function<void(const nlohmann::ordered_json&)>& on_progress) {
  using namespace std::chrono_literals;
  std::string last_status;
  bool finished = false;
  bool cancelled = false;
  while (true) {
    if (!cancelled && StopSignals::Received() != 0) {
      // The task's files end and the task is recorded; the loop then runs to its end as usual.
      rt.engine->app().CancelConversion(task_id);
      cancelled = true;
    }
    // The end state is the task's last event, sent once its history row is written; only the
    // worker's own end is left to wait for.
    if (!finished && IsEndStatus(last_status)) {
      finished = rt.engine->app().WaitForTask(task_id, kSignalCheck);
      continue;
    }
    auto event = rt.shell->NextEvent(finished ? 0ms : kSignalCheck);
    if (!event) {
      if (finished) break;
      // Every event is emitted before the worker ends, so once it has ended, draining the queue
      // delivers the rest.
      finished = rt.engine->app().WaitForTask(task_id, 0ms);
      continue;
    }
    if (event->name != "conversionProgress") continue;
    if (event->payload.value("taskId", "") != task_id) continue;
    last_status = event->payload.value("status", "");
    on_progress(event->payload);
  }
  Result r = rt.engine->app().GetConversionProgress(task_id);
  if (r.success && r.data) return (*r.data).value("status", last_status);
  return last_status;
}

}  // namespace transmuto::cli
