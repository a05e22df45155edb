#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace transmuto::testing {

// A reusable barrier for `parties` threads whose wait has a bound, so a test whose threads never
// all arrive fails instead of hanging. Each group of `parties` arrivals is released together: a
// thread that returns true was inside at the same moment as `parties - 1` others.
class TimedBarrier {
 public:
  explicit TimedBarrier(int parties) : parties_(parties) {}

  // False when the group was not complete within `limit`.
  bool ArriveAndWait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const long generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      released_.notify_all();
      return true;
    }
    return released_.wait_for(lock, limit, [&] { return generation_ != generation; });
  }

 private:
  const int parties_;
  std::mutex mutex_;
  std::condition_variable released_;
  int arrived_ = 0;
  long generation_ = 0;
};

}  // namespace transmuto::testing
