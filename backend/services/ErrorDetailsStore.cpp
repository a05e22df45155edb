/*
 * Keeps detail texts per task and file index under a byte budget, evicting the oldest keys first;
 * bytes_ always equals the summed sizes of the stored texts.
 */
#include "backend/services/ErrorDetailsStore.h"

namespace transmuto {

void ErrorDetailsStore::Put(const std::string& task_id, int index, std::string details) {
  std::lock_guard lock(mu_);
  Key key{task_id, index};
  if (auto it = details_.find(key); it != details_.end()) {
    bytes_ -= it->second.size();
    it->second = std::move(details);
    bytes_ += it->second.size();
  } else {
    bytes_ += details.size();
    details_.emplace(key, std::move(details));
    order_.push_back(std::move(key));
  }
  // A replaced text keeps its place in the order. At least one entry survives, so a single text
  // larger than the budget is still kept.
  while (bytes_ > budget_ && order_.size() > 1) {
    auto it = details_.find(order_.front());
    bytes_ -= it->second.size();
    details_.erase(it);
    order_.pop_front();
  }
}

std::optional<std::string> ErrorDetailsStore::Get(const std::string& task_id, int index) const {
  std::lock_guard lock(mu_);
  auto it = details_.find({task_id, index});
  if (it == details_.end()) return std::nullopt;
  return it->second;
}

}  // namespace transmuto
