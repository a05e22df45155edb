#pragma once

#include <cstdint>
#include <optional>

namespace transmuto {

// Estimates the time a task has left from the share of its work done so far and the time it has
// run. The raw figure (elapsed / done - elapsed) swings whenever a file starts or a converter
// jumps ahead, so the estimate of the whole duration is smoothed over a few seconds of the
// task's own time: the more time passed since the last look, the more the new figure counts.
// Nothing is estimated before a second has passed and 2% of the work is done (or five seconds
// with any progress): earlier figures mislead more than they help. Not thread-safe.
class RemainingTime {
 public:
  // `done` is the share of the work done (0 to 1), `elapsed_ms` the time since the task started.
  std::optional<std::int64_t> Update(double done, std::int64_t elapsed_ms);

 private:
  double total_ms_ = 0;  // Smoothed estimate of the whole duration; 0 until the first one.
  std::int64_t at_ms_ = 0;
};

}  // namespace transmuto
