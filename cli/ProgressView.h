#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

namespace transmuto::cli {

// Shows a task's progress events: on a terminal a progress bar redrawn in place with a line per
// finished file above it; otherwise plain lines only. Events may skip states (they are coalesced):
// each file's line is printed once, from the first event that shows it finished.
class ProgressView {
 public:
  ProgressView(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  void Update(const nlohmann::ordered_json& progress);
  // Clears the bar and prints the summary line.
  void Finish(double seconds);

  int succeeded() const { return succeeded_; }
  int failed() const { return failed_; }
  int cancelled() const { return cancelled_; }

 private:
  void drawBar(const nlohmann::ordered_json& progress);

  std::ostream& out_;
  bool terminal_;
  std::vector<bool> reported_;
  int succeeded_ = 0;
  int failed_ = 0;
  int cancelled_ = 0;
  int total_ = 0;
  bool bar_shown_ = false;
  std::string status_;
};

}  // namespace transmuto::cli
