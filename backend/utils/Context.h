#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "backend/utils/Error.h"

namespace transmuto {

class Context;
using ContextPtr = std::shared_ptr<Context>;
// Cancels the context it came with, and everything derived from it. Safe to call more than once
// and from any thread.
using CancelFunc = std::function<void()>;

// A cancellation context: a tree in which cancelling a node cancels all its descendants. A node
// ends either because it was cancelled (Err() is "context canceled") or because its deadline
// passed ("context deadline exceeded"), whichever came first; a node derived from an ended one
// ends at once with the parent's reason. All members are thread-safe.
class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // The root that never ends.
  static ContextPtr Background();
  static std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent);
  // Ends at `deadline` (or earlier if the parent has an earlier one or ends first).
  static std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent,
                                                        Clock::time_point deadline);
  static std::pair<ContextPtr, CancelFunc> WithTimeout(const ContextPtr& parent,
                                                       Clock::duration timeout);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool Done() const;
  // Empty while running; Canceled() or DeadlineExceeded() once ended.
  Error Err() const;
  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  // Blocks until the context ends.
  void Wait() const;
  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;

  // Runs `fn` once when the context ends, on the thread that ends it (or at once, on this
  // thread, if it has already ended). Returns an id for RemoveCallback.
  std::uint64_t OnDone(std::function<void()> fn);
  // Forgets a callback that has not run yet. Returns false when it already ran or is running.
  bool RemoveCallback(std::uint64_t id);

  // Internal: ends the context with `reason`. Use the CancelFunc instead.
  void cancel(const Error& reason);

 private:
  Context() = default;
  static std::pair<ContextPtr, CancelFunc> derive(const ContextPtr& parent,
                                                  std::optional<Clock::time_point> deadline);
  void detachChild(std::uint64_t id);

  std::weak_ptr<Context> parent_;
  std::uint64_t id_in_parent_ = 0;
  std::optional<Clock::time_point> deadline_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Error err_;                                                 // Guarded by mu_.
  std::uint64_t next_id_ = 1;                                 // Guarded by mu_.
  std::map<std::uint64_t, std::weak_ptr<Context>> children_;  // Guarded by mu_.
  std::map<std::uint64_t, std::function<void()>> callbacks_;  // Guarded by mu_.
};

}  // namespace transmuto
