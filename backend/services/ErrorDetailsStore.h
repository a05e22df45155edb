#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace transmuto {

// The long texts behind failed files (an outside program's output, an exception's full text),
// kept for the page's "Details" while the program runs. Bounded: when the texts together pass
// the budget, the oldest are dropped (they are in the log as well). Thread-safe.
class ErrorDetailsStore {
 public:
  explicit ErrorDetailsStore(std::size_t budget = 16 * 1024 * 1024) : budget_(budget) {}

  void Put(const std::string& task_id, int index, std::string details);
  std::optional<std::string> Get(const std::string& task_id, int index) const;

 private:
  using Key = std::pair<std::string, int>;
  const std::size_t budget_;
  mutable std::mutex mu_;
  std::map<Key, std::string> details_;  // Guarded by mu_.
  std::deque<Key> order_;               // Oldest first. Guarded by mu_.
  std::size_t bytes_ = 0;               // Guarded by mu_.
};

}  // namespace transmuto
