#pragma once

#include <functional>
#include <string>

#include "cli/Command.h"

namespace transmuto::cli {

// Hands every conversionProgress payload of `task_id`, in the order emitted, to `on_progress`
// until the task's worker has finished (last event sent, history written). Returns the task's
// final status. Once a stop signal has been received (see StopSignals), the task is cancelled
// and followed to its end.
std::string FollowTask(Runtime& rt, const std::string& task_id,
                       const std::function<void(const nlohmann::ordered_json&)>& on_progress);

}  // namespace transmuto::cli
