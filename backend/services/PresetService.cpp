/*
 * Stores named conversion presets (source format, target format and options) in the presets table,
 * and moves them to and from JSON files. Every preset written by Save or Import first passes
 * through checked, which validates the name, asks pair_options_ for the pair's option descriptors
 * and converts each option to its typed value through CheckOptionValue. Apply reads a preset back,
 * starts every descriptor at its default and lays over it the stored options that still pass the
 * check. Import refuses the whole file if any entry is bad; otherwise it upserts all entries in
 * one transaction. When the database rejects a duplicate name, the error becomes kPresetExists.
 */
#include "backend/services/PresetService.h"

#include <optional>
#include <set>

#include "backend/services/OptionCheck.h"
#include "backend/utils/AppError.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

using nlohmann::ordered_json;

namespace {

// The limit counts characters, not bytes.
constexpr std::size_t kMaxNameChars = 100;

Error invalid(const std::string& reason) {
  return Error::App(codes::kPresetInvalid, {{"reason", reason}});
}

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// The number of characters, or none when the text is not well-formed UTF-8.
std::optional<std::size_t> charCount(const std::string& s) {
  std::size_t n = 0;
  // Utf8SequenceLength returns 0 for a malformed sequence. "é" is two bytes but counts as one
  // character.
  for (std::size_t i = 0; i < s.size(); ++n) {
    const std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) return std::nullopt;
    i += len;
  }
  return n;
}

Error checkName(const std::string& name) {
  // An empty name, or one made only of spaces, tabs or line breaks, is refused. Other names are
  // stored untrimmed.
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
    return invalid("a preset needs a name");
  }
  const auto chars = charCount(name);
  if (!chars) return invalid("the name is not valid UTF-8");
  // A name of 100 characters passes; 101 is refused.
  if (*chars > kMaxNameChars) {
    return invalid("the name " + inQuotes(name) + " is longer than 100 characters");
  }
  return {};
}

std::string dumped(const nlohmann::ordered_json& j) {
  // Invalid UTF-8 is written as U+FFFD instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isDuplicate(const Error& err) {
  // A duplicate is recognised by the text of SQLite's constraint message.
  return err.text().find("UNIQUE constraint failed") != std::string::npos;
}

// One entry of an imported file as a preset, or why it cannot be one.
ErrorOr<Preset> entryOf(const nlohmann::json& e) {
  if (!e.is_object()) return Error::Make("not an object");
  Preset p;
  // Each of name, from and to must be present as a text; the first one that is not is reported.
  for (const char* key : {"name", "from", "to"}) {
    if (!e.contains(key) || !e[key].is_string()) {
      return Error::Make(std::string("\"") + key + "\" must be a text");
    }
  }
  p.name = e["name"].get<std::string>();
  p.from = e["from"].get<std::string>();
  p.to = e["to"].get<std::string>();
  if (e.contains("options") && !e["options"].is_null()) {
    if (!e["options"].is_object()) return Error::Make("\"options\" must be an object");
    // A nlohmann::json object holds its keys sorted, so the options arrive in byte order of their
    // keys.
    p.options = nlohmann::ordered_json::parse(e["options"].dump());
  }
  return p;
}

}  // namespace

nlohmann::ordered_json Preset::ToJson() const {
  return {{"name", name}, {"from", from}, {"to", to}, {"options", options}};
}

ErrorOr<Preset> PresetService::checked(const Preset& preset) {
  if (Error err = checkName(preset.name)) return err;
  // Any failure to get descriptors is reported as a pair that cannot be converted.
  auto descriptors = pair_options_(preset.from, preset.to);
  if (!descriptors.ok()) {
    return invalid("Transmuto does not convert " + inQuotes(preset.from) + " to " +
                   inQuotes(preset.to));
  }
  Preset out = preset;
  out.options = nlohmann::ordered_json::object();
  // No options at all is an empty set of them.
  if (preset.options.is_null()) return out;
  if (!preset.options.is_object()) return invalid("the options must be an object");
  // The first option that fails refuses the whole preset. Each value passes through its text
  // because the checker takes nlohmann::json, not ordered_json.
  for (const auto& [key, value] : preset.options.items()) {
    auto typed = CheckOptionValue(*descriptors, key, nlohmann::json::parse(value.dump()));
    if (!typed.ok()) return invalid(typed.error().text());
    out.options[key] = nlohmann::ordered_json::parse(typed->dump());
  }
  return out;
}

ErrorOr<std::vector<Preset>> PresetService::select(const std::string& where,
                                                   const std::vector<SqlValue>& args) {
  // The where clause is appended to the SQL text, and its values are bound through args. Sorting
  // by the plain name after NOCASE fixes the order of "a" and "A".
  auto rows = db_.Use().Query(
      "SELECT name, source_format, target_format, options FROM presets " + where +
          " ORDER BY name COLLATE NOCASE, name",
      args);
  if (!rows.ok()) return rows.error();
  std::vector<Preset> out;
  for (const auto& row : *rows) {
    Preset p;
    p.name = std::get<std::string>(row[0]);
    p.from = std::get<std::string>(row[1]);
    p.to = std::get<std::string>(row[2]);
    const auto* text = std::get_if<std::string>(&row[3]);
    // The stored text replaces the preset's options only when it parses to a JSON object.
    auto options = nlohmann::ordered_json::parse(text ? *text : "{}", nullptr, false);
    if (options.is_object()) p.options = std::move(options);
    out.push_back(std::move(p));
  }
  return out;
}

ErrorOr<std::vector<Preset>> PresetService::List(const std::string& from, const std::string& to) {
  // Only when both are empty is every preset listed. With one of them empty, the filter matches
  // that format as empty text.
  if (from.empty() && to.empty()) return select("", {});
  return select("WHERE source_format = ? AND target_format = ?", {from, to});
}

ErrorOr<Preset> PresetService::Save(const Preset& preset, bool replace) {
  auto p = checked(preset);
  if (!p.ok()) return p.error();
  // With replace, a clash on name updates that row in place; without it, the clash comes back as
  // kPresetExists.
  const std::string sql =
      "INSERT INTO presets (name, source_format, target_format, options) VALUES (?, ?, ?, ?)" +
      std::string(replace ? " ON CONFLICT(name) DO UPDATE SET source_format = excluded.source_format, "
                            "target_format = excluded.target_format, options = excluded.options, "
                            "updated_at = datetime('now', 'localtime')"
                          : "");
  auto done = db_.Use().Exec(sql, {p->name, p->from, p->to, dumped(p->options)});
  if (!done.ok()) {
    if (isDuplicate(done.error())) return Error::App(codes::kPresetExists, {{"name", p->name}});
    return done.error();
  }
  // The returned preset carries the typed options as they were stored.
  return p;
}

Error PresetService::Rename(const std::string& old_name, const std::string& new_name) {
  if (Error err = checkName(new_name)) return err;
  // The statement's result is the number of rows changed; 0 means no preset had the old name.
  auto done = db_.Use().Exec(
      "UPDATE presets SET name = ?, updated_at = datetime('now', 'localtime') WHERE name = ?",
      {new_name, old_name});
  if (!done.ok()) {
    if (isDuplicate(done.error())) return Error::App(codes::kPresetExists, {{"name", new_name}});
    return done.error();
  }
  if (*done == 0) return Error::App(codes::kPresetNotFound, {{"name", old_name}});
  return {};
}

Error PresetService::Delete(const std::string& name) {
  auto done = db_.Use().Exec("DELETE FROM presets WHERE name = ?", {name});
  if (!done.ok()) return done.error();
  if (*done == 0) return Error::App(codes::kPresetNotFound, {{"name", name}});
  return {};
}

ErrorOr<Preset> PresetService::Apply(const std::string& name) {
  auto found = select("WHERE name = ?", {name});
  if (!found.ok()) return found.error();
  if (found->empty()) return Error::App(codes::kPresetNotFound, {{"name", name}});
  Preset p = found->front();
  auto descriptors = pair_options_(p.from, p.to);
  if (!descriptors.ok()) {
    return invalid("Transmuto does not convert " + inQuotes(p.from) + " to " + inQuotes(p.to));
  }
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  // Every option of the pair starts at its defaultValue, or null when it has none.
  for (const auto& d : *descriptors) {
    values[d.value("key", "")] = d.contains("defaultValue") ? d["defaultValue"] : ordered_json();
  }
  // Stored options that no longer pass the check, including keys the pair no longer has, are
  // dropped and leave their default in place.
  for (const auto& [key, value] : p.options.items()) {
    auto typed = CheckOptionValue(*descriptors, key, nlohmann::json::parse(value.dump()));
    if (typed.ok()) values[key] = nlohmann::ordered_json::parse(typed->dump());
  }
  p.options = std::move(values);
  return p;
}

ErrorOr<int> PresetService::Export(const std::string& path) {
  auto all = List("", "");
  if (!all.ok()) return all.error();
  // Entries are written in List's order, by name with case ignored.
  nlohmann::ordered_json file = {
      {"format", kFileFormat}, {"version", kFileVersion}, {"presets", nlohmann::ordered_json::array()}};
  for (const auto& p : *all) file["presets"].push_back(p.ToJson());
  if (Error err = WriteWholeFile(path, file.dump(2) + "\n")) return err;
  return static_cast<int>(all->size());
}

ErrorOr<int> PresetService::Import(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (!text.ok()) return invalid("cannot read " + path + ": " + text.error().text());
  const auto file = nlohmann::json::parse(*text, nullptr, false);
  // Any file that is not JSON, or that lacks the matching "format", is refused.
  if (!file.is_object() || file.value("format", "") != kFileFormat) {
    return invalid(path + " is not a file of Transmuto presets");
  }
  // Only whole-number versions from 1 up to kFileVersion are read.
  if (!file.contains("version") || !file["version"].is_number_integer() ||
      file["version"].get<int>() < 1 || file["version"].get<int>() > kFileVersion) {
    return invalid(path + " is of a version this release does not read");
  }
  if (!file.contains("presets") || !file["presets"].is_array()) {
    return invalid(path + " has no list of presets");
  }
  std::vector<Preset> good;
  std::vector<std::string> bad;
  std::set<std::string> names;
  int n = 0;
  for (const auto& e : file["presets"]) {
    // Labels entries from 1, with the name when it is a text, as in: entry 3 ("Voice").
    const std::string where = "entry " + std::to_string(++n) +
                              (e.is_object() && e.contains("name") && e["name"].is_string()
                                   ? " (" + inQuotes(e["name"].get<std::string>()) + ")"
                                   : "");
    auto entry = entryOf(e);
    if (!entry.ok()) {
      bad.push_back(where + ": " + entry.error().text());
      continue;
    }
    auto p = checked(*entry);
    if (!p.ok()) {
      const AppError* app = p.error().AsAppError();
      // checked reports its errors as kPresetInvalid with a "reason" param, so only that reason is
      // shown.
      bad.push_back(where + ": " + (app ? app->params.value("reason", "") : p.error().text()));
    } else if (!names.insert(p->name).second) {
      bad.push_back(where + ": the name is used by an earlier entry");
    } else {
      good.push_back(std::move(*p));
    }
  }
  // One bad entry refuses the whole file before anything is written. "errors" holds one line per
  // bad entry.
  if (!bad.empty()) {
    std::string reason;
    for (const auto& b : bad) reason += (reason.empty() ? "" : "; ") + b;
    return Error::App(codes::kPresetInvalid, {{"reason", reason}, {"errors", bad}});
  }
  auto s = db_.Use();
  // One transaction, so a failed insert leaves none of the file's presets behind.
  if (Error err = s.Exec("BEGIN IMMEDIATE").error()) return err;
  for (const auto& p : good) {
    auto done = s.Exec(
        "INSERT INTO presets (name, source_format, target_format, options) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(name) DO UPDATE SET source_format = excluded.source_format, "
        "target_format = excluded.target_format, options = excluded.options, "
        "updated_at = datetime('now', 'localtime')",
        {p.name, p.from, p.to, dumped(p.options)});
    if (!done.ok()) {
      s.Exec("ROLLBACK").error().Ignore();
      return done.error();
    }
  }
  if (Error err = s.Exec("COMMIT").error()) {
    s.Exec("ROLLBACK").error().Ignore();
    return err;
  }
  // The count of presets written, whether new or replaced.
  return static_cast<int>(good.size());
}

}  // namespace transmuto
