/*
 * Keeps the cancellation tree. derive() registers each child in its parent's children_ under the
 * parent's mutex, gives it the earlier of the two deadlines, and arms a timer through a weak
 * pointer. cancel() records the first reason under the lock and takes the children and callbacks
 * out. It then wakes waiters, cancels the children and runs the callbacks with no lock held, and
 * finally detaches from its parent. Child ids and callback ids come from the same next_id_
 * counter.
 */
#include "backend/utils/Context.h"

#include <thread>
#include <vector>

#include "backend/utils/DeadlineTimer.h"

namespace transmuto {

ContextPtr Context::Background() {
  // Built once and kept for the life of the process; no CancelFunc is ever made for it.
  static const ContextPtr kBackground(new Context());
  return kBackground;
}

std::pair<ContextPtr, CancelFunc> Context::WithCancel(const ContextPtr& parent) {
  return derive(parent, std::nullopt);
}

std::pair<ContextPtr, CancelFunc> Context::WithDeadline(const ContextPtr& parent,
                                                        Clock::time_point deadline) {
  return derive(parent, deadline);
}

std::pair<ContextPtr, CancelFunc> Context::WithTimeout(const ContextPtr& parent,
                                                       Clock::duration timeout) {
  return derive(parent, Clock::now() + timeout);
}

std::pair<ContextPtr, CancelFunc> Context::derive(const ContextPtr& parent,
                                                  std::optional<Clock::time_point> deadline) {
  ContextPtr base = parent ? parent : Background();
  // The child keeps the earlier deadline: with a parent at 10s, a child asking 20s or none gets
  // 10s, while a child asking 5s keeps 5s.
  if (base->deadline_ && (!deadline || *base->deadline_ < *deadline)) deadline = base->deadline_;
  ContextPtr child(new Context());
  child->parent_ = base;
  child->deadline_ = deadline;

  Error parent_err;
  {
    std::lock_guard lock(base->mu_);
    parent_err = base->err_;
    if (parent_err.ok()) {
      // The counter starts at 1 and is shared with OnDone, so 0 never names a registered child or
      // callback.
      child->id_in_parent_ = base->next_id_++;
      base->children_.emplace(child->id_in_parent_, child);
    }
  }
  // The child is cancelled outside the parent's lock because cancel() ends by calling the parent's
  // detachChild, which takes that same mutex.
  if (!parent_err.ok()) {
    child->cancel(parent_err);
  } else if (deadline) {
    if (*deadline <= Clock::now()) {
      child->cancel(Error::DeadlineExceeded());
    } else {
      // The timer holds only a weak pointer, so it never keeps the child alive; a freed child
      // makes the timer do nothing.
      std::weak_ptr<Context> weak = child;
      DeadlineTimer::Instance().Schedule(*deadline, [weak] {
        if (auto c = weak.lock()) c->cancel(Error::DeadlineExceeded());
      });
    }
  }
  std::weak_ptr<Context> weak = child;
  CancelFunc cancel_fn = [weak] {
    if (auto c = weak.lock()) c->cancel(Error::Canceled());
  };
  return {child, cancel_fn};
}

// Removes the stale weak entry; after the parent is cancelled its children_ was swapped out and
// this erases nothing.
Context::~Context() {
  if (auto parent = parent_.lock()) parent->detachChild(id_in_parent_);
}

void Context::detachChild(std::uint64_t id) {
  std::lock_guard lock(mu_);
  children_.erase(id);
}

bool Context::Done() const {
  std::lock_guard lock(mu_);
  return !err_.ok();
}

Error Context::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

void Context::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !err_.ok(); });
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return !err_.ok(); });
}

std::uint64_t Context::OnDone(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (err_.ok()) {
      const std::uint64_t id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  // Runs outside the lock, so fn may call back into this context.
  fn();
  return 0;
}

bool Context::RemoveCallback(std::uint64_t id) {
  std::lock_guard lock(mu_);
  return callbacks_.erase(id) > 0;
}

void Context::cancel(const Error& reason) {
  std::map<std::uint64_t, std::weak_ptr<Context>> children;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    // The first reason wins; a later cancel, timer or CancelFunc call changes nothing.
    if (!err_.ok()) return;
    err_ = reason;
    children.swap(children_);
    callbacks.swap(callbacks_);
  }
  cv_.notify_all();
  // No lock is held from here on: children and callbacks may take their own.
  for (auto& [id, weak] : children) {
    if (auto c = weak.lock()) c->cancel(reason);
  }
  for (auto& [id, fn] : callbacks) fn();
  if (auto parent = parent_.lock()) parent->detachChild(id_in_parent_);
}

}  // namespace transmuto
