/*
 * Stands in for the Shell interface in tests by recording what the code under test does. Each
 * emitted event and opened URL is appended to a list, and each file or folder picker records its
 * title and then answers from the public reply fields. A picker fails instead when dialog_error is
 * set. Tests set those fields before the picker is called, then read copies through the accessors.
 * The accessors take the same mutex as the recording methods, so other threads may keep emitting
 * while a test reads.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "backend/services/Shell.h"

namespace transmuto::testing {

// A shell that records events and URLs and answers dialogs from queued replies.
class RecordingShell : public Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({name, payload});
  }
  ErrorOr<std::vector<std::string>> PickFiles(const std::string& title) override {
    std::lock_guard lock(mu_);
    titles_.push_back(title);
    // A non-empty dialog_error wins over the replies, but the title is still recorded first.
    if (!dialog_error.empty()) return Error::Make(dialog_error);
    return files_reply;
  }
  ErrorOr<std::string> PickFolder(const std::string& title) override {
    std::lock_guard lock(mu_);
    titles_.push_back(title);
    if (!dialog_error.empty()) return Error::Make(dialog_error);
    return folder_reply;
  }
  void OpenURL(const std::string& url) override {
    std::lock_guard lock(mu_);
    urls_.push_back(url);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The payloads of one task, in the order emitted.
  std::vector<nlohmann::ordered_json> progressOf(const std::string& task_id) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : events_) {
      // Only "conversionProgress" events whose taskId matches are kept; other event names are
      // skipped.
      if (e.name == "conversionProgress" && e.payload["taskId"] == task_id)
        out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mu_);
    return urls_;
  }
  std::vector<std::string> titles() const {
    std::lock_guard lock(mu_);
    return titles_;
  }

  std::vector<std::string> files_reply;
  std::string folder_reply;
  std::string dialog_error;

 private:
  // Mutable so the const accessors can lock it.
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> urls_;
  std::vector<std::string> titles_;
};

}  // namespace transmuto::testing
