#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "backend/services/Shell.h"

namespace transmuto::cli {

// The command line's side of the shell: events are queued for the main thread to read; there
// are no dialogs, and nothing is opened.
class CliShell : public Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) override;
  ErrorOr<std::vector<std::string>> PickFiles(const std::string& title) override;
  ErrorOr<std::string> PickFolder(const std::string& title) override;
  void OpenURL(const std::string& url) override;

  // The next event in the order emitted, or nothing after `timeout`.
  std::optional<Event> NextEvent(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;  // Guarded by mu_.
};

}  // namespace transmuto::cli
