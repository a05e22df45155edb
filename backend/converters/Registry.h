#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/models/FormatInfo.h"
#include "backend/utils/Error.h"

namespace transmuto {

// One entry of the pair list: "from", "to", "category", "icon".
struct PairInfo {
  std::string from;
  std::string to;
  std::string category;
  std::string icon;
  // The outside program the pair runs; empty for pairs converted in process (then left out of
  // the JSON form).
  std::string tool;

  nlohmann::ordered_json ToJson() const;
};

// Maps pair keys ("from->to") to converters and keeps the format descriptors. Written during
// registration, read from any thread afterwards; one reader-writer lock guards both tables.
class Registry {
 public:
  // Serves every key of GetSupportedFormats() with `converter`, replacing earlier entries.
  void Register(std::shared_ptr<const Converter> converter);
  // Replaces the record with the same id in place, or appends it.
  void RegisterFormat(FormatInfo info);
  // The converter for the pair, or "ERR_UNSUPPORTED_FORMAT" with "from" and "to". Exact match.
  ErrorOr<std::shared_ptr<const Converter>> GetConverter(const std::string& from,
                                                         const std::string& to) const;
  // One record per key that splits in two; order unspecified.
  std::vector<PairInfo> GetAllFormatsWithCategory() const;
  // The format records in order of first registration.
  std::vector<FormatInfo> Formats() const;
  std::size_t PairCount() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const Converter>> converters_;  // Guarded by mu_.
  std::vector<FormatInfo> formats_;                                     // Guarded by mu_.
};

// Splits "from->to" at the first "->"; nothing when either side would be empty.
std::optional<std::pair<std::string, std::string>> splitKey(const std::string& key);

// The process-wide registry.
Registry& DefaultRegistry();

}  // namespace transmuto
