/*
 * Keeps two tables behind one reader-writer lock: pair keys mapped to the converter serving each,
 * and the ordered list of format records. Registration takes the lock exclusively. Lookups and
 * listings take it shared and return copies, so no caller keeps a reference into the tables after
 * the lock is released.
 */
#include "backend/converters/Registry.h"

#include <mutex>

namespace transmuto {

nlohmann::ordered_json PairInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["from"] = from;
  j["to"] = to;
  j["category"] = category;
  j["icon"] = icon;
  if (!tool.empty()) j["tool"] = tool;
  return j;
}

void Registry::Register(std::shared_ptr<const Converter> converter) {
  // The supported keys are fetched before locking, so converter code never runs under the
  // exclusive lock. An existing entry with the same key is overwritten, which is how the last
  // registration of a pair wins.
  const auto keys = converter->GetSupportedFormats();
  std::unique_lock lock(mu_);
  for (const auto& key : keys) converters_[key] = converter;
}

void Registry::RegisterFormat(FormatInfo info) {
  std::unique_lock lock(mu_);
  // Linear search by id; a replaced record keeps the position of the first record with that id.
  for (auto& existing : formats_) {
    if (existing.id == info.id) {
      existing = std::move(info);
      return;
    }
  }
  formats_.push_back(std::move(info));
}

ErrorOr<std::shared_ptr<const Converter>> Registry::GetConverter(const std::string& from,
                                                                 const std::string& to) const {
  // The key must match as registered, with no case folding: "mp3" and "wav" give "mp3->wav".
  const std::string key = from + "->" + to;
  std::shared_lock lock(mu_);
  auto it = converters_.find(key);
  if (it == converters_.end()) {
    return Error::App(codes::kUnsupportedFormat, {{"from", from}, {"to", to}});
  }
  return it->second;
}

std::vector<PairInfo> Registry::GetAllFormatsWithCategory() const {
  std::shared_lock lock(mu_);
  std::vector<PairInfo> out;
  out.reserve(converters_.size());
  for (const auto& [key, converter] : converters_) {
    // Keys that do not split into two parts are skipped rather than reported. The converter's
    // category, icon and tool methods are called while the shared lock is held.
    auto parts = splitKey(key);
    if (!parts) continue;
    out.push_back({parts->first, parts->second, converter->GetCategory(), converter->GetIcon(),
                   converter->RequiredTool(parts->first, parts->second)});
  }
  return out;
}

std::vector<FormatInfo> Registry::Formats() const {
  std::shared_lock lock(mu_);
  return formats_;
}

std::size_t Registry::PairCount() const {
  std::shared_lock lock(mu_);
  return converters_.size();
}

std::optional<std::pair<std::string, std::string>> splitKey(const std::string& key) {
  const auto pos = key.find("->");
  // Splits at the first arrow: "a->b->c" gives "a" and "b->c", and "->wav" gives nothing.
  if (pos == std::string::npos) return std::nullopt;
  std::string from = key.substr(0, pos);
  std::string to = key.substr(pos + 2);
  if (from.empty() || to.empty()) return std::nullopt;
  return std::make_pair(std::move(from), std::move(to));
}

Registry& DefaultRegistry() {
  // A function-local static, constructed on the first call.
  static Registry registry;
  return registry;
}

}  // namespace transmuto
