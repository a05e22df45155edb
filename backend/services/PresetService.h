#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/utils/Database.h"
#include "backend/utils/Error.h"

namespace transmuto {

namespace codes {
inline constexpr const char* kPresetNotFound = "ERR_PRESET_NOT_FOUND";  // name
inline constexpr const char* kPresetExists = "ERR_PRESET_EXISTS";       // name
// A name, a pair or an option value a preset cannot have, or a preset file that cannot be
// imported; "reason" says what, one sentence per bad entry.
inline constexpr const char* kPresetInvalid = "ERR_PRESET_INVALID";  // reason
}  // namespace codes

// A named pair with option values.
struct Preset {
  std::string name;
  std::string from;
  std::string to;
  nlohmann::ordered_json options = nlohmann::ordered_json::object();

  // {"name", "from", "to", "options"}: the form of the bridge and of the exported file.
  nlohmann::ordered_json ToJson() const;
};

// The option descriptors of a pair (GetConversionOptions' list), or an error when there is no
// such pair.
using PairOptions =
    std::function<ErrorOr<nlohmann::ordered_json>(const std::string& from, const std::string& to)>;

// Stores presets in the history database (table "presets"). Every value is checked against the
// pair's options as the command line's --set is, so a stored preset always applies. Names are
// unique, at most 100 characters, and not empty.
class PresetService {
 public:
  // The first line of an exported file's "format", and the version this release writes.
  static constexpr const char* kFileFormat = "transmuto-presets";
  static constexpr int kFileVersion = 1;

  PresetService(Database& db, PairOptions pair_options)
      : db_(db), pair_options_(std::move(pair_options)) {}

  // The presets of one pair (both formats given) or all of them (both empty), by name.
  ErrorOr<std::vector<Preset>> List(const std::string& from, const std::string& to);
  // Checks and stores a preset; a name already taken is ERR_PRESET_EXISTS unless `replace`.
  ErrorOr<Preset> Save(const Preset& preset, bool replace);
  Error Rename(const std::string& old_name, const std::string& new_name);
  Error Delete(const std::string& name);
  // The stored preset with its values over the pair's defaults: every option of the pair has a
  // value. A value the pair no longer takes (a choice a newer release dropped) is left out, so
  // the default stands.
  ErrorOr<Preset> Apply(const std::string& name);
  // Writes every preset into `path` as {"format", "version", "presets": [...]}; returns how many.
  ErrorOr<int> Export(const std::string& path);
  // Reads a file that Export wrote and stores its presets in one transaction, replacing those of
  // the same names: all of them or, when any entry is bad, none (ERR_PRESET_INVALID, a sentence
  // per bad entry). Returns how many were stored.
  ErrorOr<int> Import(const std::string& path);

 private:
  // The preset with its values typed as the pair's converter reads them, or the reason why not.
  ErrorOr<Preset> checked(const Preset& preset);
  ErrorOr<std::vector<Preset>> select(const std::string& where, const std::vector<SqlValue>& args);

  Database& db_;
  PairOptions pair_options_;
};

}  // namespace transmuto
