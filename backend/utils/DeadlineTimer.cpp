/*
 * Runs callbacks at their due times on one thread. Schedule adds an entry to a time-ordered
 * multimap under the lock and wakes the thread. The thread sleeps until the earliest entry is due,
 * moves every due entry out under the lock, and calls them with the lock released. The thread
 * starts on the first Instance() call.
 */
#include "backend/utils/DeadlineTimer.h"

#include <utility>
#include <vector>

namespace transmuto {

DeadlineTimer& DeadlineTimer::Instance() {
  static DeadlineTimer timer;
  return timer;
}

// thread_ is declared after mu_, cv_ and due_, so they are built before the thread starts and are
// still alive while it is joined.
DeadlineTimer::DeadlineTimer() : thread_([this](std::stop_token st) { run(st); }) {}

// The body asks the thread to stop and wakes it; the jthread member's own destructor then joins it
// before the other members go.
DeadlineTimer::~DeadlineTimer() {
  thread_.request_stop();
  cv_.notify_all();
}

void DeadlineTimer::Schedule(Clock::time_point when, std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    due_.emplace(when, std::move(fn));
  }
  cv_.notify_all();
}

void DeadlineTimer::run(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (due_.empty()) {
      cv_.wait(lock, stop, [this] { return !due_.empty(); });
      continue;
    }
    const auto next = due_.begin()->first;
    if (Clock::now() < next) {
      // Wakes early only when an entry due before next has been scheduled; otherwise the timeout
      // or a stop request ends the wait, and the loop re-reads the head.
      cv_.wait_until(lock, stop, next,
                     [this, next] { return !due_.empty() && due_.begin()->first < next; });
      continue;
    }
    std::vector<std::function<void()>> ready;
    const auto now = Clock::now();
    while (!due_.empty() && due_.begin()->first <= now) {
      ready.push_back(std::move(due_.begin()->second));
      due_.erase(due_.begin());
    }
    // Callbacks run without the lock, so one may call Schedule without deadlocking. Entries with
    // equal times come out of the multimap in the order they were scheduled.
    lock.unlock();
    for (auto& fn : ready) fn();
    lock.lock();
  }
}

}  // namespace transmuto
