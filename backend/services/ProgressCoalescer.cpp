/*
 * Throttles each task's progress events. Changed sends at once when the task's interval has
 * passed; otherwise it marks the task's slot pending and wakes the background loop, which sleeps
 * until the earliest pending deadline and then calls RunDue. Final erases the slot, records the
 * task in closed_ and sends the last event. mu_ guards the slots and is released before send_
 * runs; send_mu_ keeps sends in order.
 */
#include "backend/services/ProgressCoalescer.h"

#include <algorithm>
#include <vector>

namespace transmuto {

namespace {

// 100,000 us is 100 ms; the per-file term passes it above 1,000 files, so 5,000 files give 500 ms.
constexpr std::chrono::microseconds kShortestInterval{100000};
constexpr std::chrono::microseconds kIntervalPerFile{100};

}  // namespace

ProgressCoalescer::ProgressCoalescer(SendFn send, Clock clock)
    : send_(std::move(send)), clock_(std::move(clock)) {
  // The loop's timed waits measure steady_clock time, which a hand-moved clock does not follow, so
  // only the real clock gets a thread.
  if (!clock_) thread_ = std::thread([this] { loop(); });
}

ProgressCoalescer::~ProgressCoalescer() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so the loop cannot miss it between checking stopping_ and starting its wait.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::chrono::microseconds ProgressCoalescer::IntervalFor(int total_files) {
  // A negative count is treated as 0 and gets the shortest interval.
  return std::max(kShortestInterval, kIntervalPerFile * std::max(total_files, 0));
}

void ProgressCoalescer::Begin(const std::string& task_id, int total_files) {
  std::lock_guard lock(mu_);
  // A task already finalised gets no new slot, since nothing would ever erase it.
  if (closed_.count(task_id) == 0) slots_[task_id].interval = IntervalFor(total_files);
}

void ProgressCoalescer::Changed(const std::string& task_id) {
  const TimePoint at = now();
  {
    std::lock_guard lock(mu_);
    if (closed_.count(task_id) > 0) return;
    Slot& slot = slots_[task_id];
    // Only the first skipped change in an interval wakes the loop, which must then recompute its
    // earliest deadline.
    if (slot.sent_any && at < slot.last_sent + slot.interval) {
      if (!slot.pending) {
        slot.pending = true;
        wake_.notify_all();
      }
      return;
    }
    slot.sent_any = true;
    slot.pending = false;
    slot.last_sent = at;
  }
  // The send happens outside mu_; sendUnlessClosed checks closed_ again because Final may run in
  // between.
  sendUnlessClosed(task_id);
}

void ProgressCoalescer::Final(const std::string& task_id) {
  {
    std::lock_guard lock(mu_);
    slots_.erase(task_id);
    closed_.insert(task_id);
  }
  // Waits for any send in progress, so the final event always leaves last.
  std::lock_guard send_lock(send_mu_);
  send_(task_id, true);
}

void ProgressCoalescer::RunDue() {
  const TimePoint at = now();
  std::vector<std::string> due;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, slot] : slots_) {
      if (!slot.pending || at < slot.last_sent + slot.interval) continue;
      slot.pending = false;
      slot.last_sent = at;
      due.push_back(id);
    }
  }
  for (const auto& id : due) sendUnlessClosed(id);
}

void ProgressCoalescer::sendUnlessClosed(const std::string& task_id) {
  // send_mu_ is held from the closed_ check through the send, so Final cannot slip in between
  // them.
  std::lock_guard send_lock(send_mu_);
  {
    std::lock_guard lock(mu_);
    if (closed_.count(task_id) > 0) return;
  }
  send_(task_id, false);
}

void ProgressCoalescer::loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    std::optional<TimePoint> earliest;
    for (const auto& [id, slot] : slots_) {
      if (!slot.pending) continue;
      const TimePoint due = slot.last_sent + slot.interval;
      if (!earliest || due < *earliest) earliest = due;
    }
    if (!earliest) {
      wake_.wait(lock);
      continue;
    }
    // A notify (a new pending task or a stop) means the deadline is recomputed. Only a timeout
    // leads on to RunDue, and mu_ is released first because RunDue takes it.
    if (wake_.wait_until(lock, *earliest) == std::cv_status::no_timeout) continue;
    lock.unlock();
    RunDue();
    lock.lock();
  }
}

}  // namespace transmuto
