#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace transmuto {

// One background thread that runs callbacks at their due times; it serves the deadlines of all
// cancellation contexts, so a deadline costs a map entry rather than a thread. Callbacks run on
// the timer thread and must be short (cancelling a context is).
class DeadlineTimer {
 public:
  using Clock = std::chrono::steady_clock;

  static DeadlineTimer& Instance();
  void Schedule(Clock::time_point when, std::function<void()> fn);

  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;
  ~DeadlineTimer();

 private:
  DeadlineTimer();
  void run(const std::stop_token& stop);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::multimap<Clock::time_point, std::function<void()>> due_;  // Guarded by mu_.
  std::jthread thread_;
};

}  // namespace transmuto
