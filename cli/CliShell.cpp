/*
 * Events are queued under `mu_`, and one waiter is woken for each, so a thread reading with
 * NextEvent gets them in the order they were emitted. The dialog calls always fail with a line of
 * English, and OpenURL only logs the address.
 */
#include "cli/CliShell.h"

#include "backend/utils/Logger.h"

namespace transmuto::cli {

void CliShell::EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    events_.push_back({name, payload});
  }
  // The notify comes after the lock is released, so the woken reader does not wake only to block
  // on `mu_` again.
  cv_.notify_one();
}

ErrorOr<std::vector<std::string>> CliShell::PickFiles(const std::string& /*title*/) {
  return Error::Make("file dialogs are not available on the command line; pass the paths instead");
}

ErrorOr<std::string> CliShell::PickFolder(const std::string& /*title*/) {
  return Error::Make(
      "folder dialogs are not available on the command line; pass the folder instead");
}

void CliShell::OpenURL(const std::string& url) {
  logger::Info("Not opening %s from the command line", url);
}

std::optional<CliShell::Event> CliShell::NextEvent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate makes wait_for ignore spurious wakeups; an empty queue through the whole timeout
  // gives nothing.
  if (!cv_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

}  // namespace transmuto::cli
