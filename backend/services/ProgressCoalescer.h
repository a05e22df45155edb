#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace transmuto {

// Decides when a task's progress goes out, so that a task of many small files does not send an
// event for every change. A task's first change goes out at once; later ones at most once per
// interval, the state at the end of the interval standing for all changes in it (nothing is
// lost: every event carries every file's current state); the final state goes out at once
// through Final, after which nothing more is sent for the task.
//
// The interval is 100 ms (ten events a second) up to 1,000 files and grows with the number of
// files beyond (100 us per file): each event carries every file, so a fixed rate would make a
// task's cost grow with the square of its size.
//
// Thread-safe. The send function is called one at a time, never with an internal lock held, on
// the thread that reported the change, on the thread that calls Final, or on the coalescer's
// own thread (for the state left pending at the end of an interval).
class ProgressCoalescer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // Sends the task's current state; `final` is true for its last event.
  using SendFn = std::function<void(const std::string& task_id, bool final)>;

  // With a clock of its own (tests move time by hand) no thread is started: a state left pending
  // goes out with the next change that finds its interval over, with RunDue, or with Final.
  explicit ProgressCoalescer(SendFn send, Clock clock = {});
  ~ProgressCoalescer();
  ProgressCoalescer(const ProgressCoalescer&) = delete;
  ProgressCoalescer& operator=(const ProgressCoalescer&) = delete;

  // Announces a task and its size, which sets its interval; optional (unknown tasks get the
  // shortest interval).
  void Begin(const std::string& task_id, int total_files);
  // Something changed in the task.
  void Changed(const std::string& task_id);
  // Sends the task's last state now; later changes of the task are not sent.
  void Final(const std::string& task_id);
  // Sends the pending state of every task whose interval is over.
  void RunDue();

  static std::chrono::microseconds IntervalFor(int total_files);

 private:
  struct Slot {
    std::chrono::microseconds interval = IntervalFor(0);
    TimePoint last_sent{};
    bool sent_any = false;
    bool pending = false;
  };
  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  void sendUnlessClosed(const std::string& task_id);
  void loop();

  SendFn send_;
  Clock clock_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::string, Slot> slots_;  // Guarded by mu_.
  std::set<std::string> closed_;       // Tasks whose final state went out. Guarded by mu_.
  bool stopping_ = false;              // Guarded by mu_.
  std::mutex send_mu_;                 // One send at a time, so events leave in order.
  std::thread thread_;
};

}  // namespace transmuto
