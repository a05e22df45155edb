/*
 * Turns an option value typed by the user into the JSON type the converter reads, checking it
 * against the conversion pair's option descriptors. CheckSetting unwraps a JSON-quoted text, finds
 * the descriptor whose "key" matches and dispatches on its "type": checkSelect for choices,
 * checkInt for ranged whole numbers, an inline test for booleans, and plain text for anything
 * else. CheckOptionValue turns JSON values into the text form CheckSetting takes, so both kinds of
 * input go through one check.
 */
#include "backend/services/OptionCheck.h"

#include <charconv>

namespace transmuto {

namespace {

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// The text a user would type for a choice: strings unquoted, anything else as JSON.
std::string typed(const nlohmann::ordered_json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

ErrorOr<nlohmann::json> checkSelect(const nlohmann::ordered_json& d, const std::string& key,
                                    const std::string& raw) {
  std::string accepted;
  if (d.contains("options")) {
    for (const auto& choice : d["options"]) {
      const auto& value = choice["value"];
      // A choice matches by its typed form or by its JSON text. A numeric choice 44100 matches
      // "44100", and a text choice x matches both x and "\"x\"". The choice's own value is
      // returned, so its JSON type is kept.
      if (typed(value) == raw || value.dump() == raw) return nlohmann::json(value);
      accepted += (accepted.empty() ? "" : ", ") + typed(value);
    }
  }
  // With no "options" list, the accepted part of the message is empty.
  return Error::Make("option " + quote(key) + " accepts one of: " + accepted + "; got " +
                     quote(raw));
}

ErrorOr<nlohmann::json> checkInt(const nlohmann::ordered_json& d, const std::string& key,
                                 const std::string& raw) {
  long long n = 0;
  // Leading spaces or a '+' make parsing fail, and a value beyond the range of long long sets ec.
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n);
  const bool has_min = d.contains("min") && d["min"].is_number();
  const bool has_max = d.contains("max") && d["max"].is_number();
  // The whole text must be consumed: "12abc" parses 12 but stops early, so it is refused.
  const bool whole = ec == std::errc() && end == raw.data() + raw.size();
  // Bounds are compared as doubles, so a fractional bound works: with a min of 0.5, 0 is refused
  // and 1 is accepted. A min or max that is not a number is ignored.
  const bool in_range = whole && (!has_min || static_cast<double>(n) >= d["min"].get<double>()) &&
                        (!has_max || static_cast<double>(n) <= d["max"].get<double>());
  if (in_range) return nlohmann::json(n);
  std::string what = "a whole number";
  // With a min of 1 and a max of 10, the message reads "a whole number from 1 to 10".
  if (has_min && has_max) {
    what += " from " + d["min"].dump() + " to " + d["max"].dump();
  } else if (has_min) {
    what += " of at least " + d["min"].dump();
  } else if (has_max) {
    what += " of at most " + d["max"].dump();
  }
  return Error::Make("option " + quote(key) + " accepts " + what + "; got " + quote(raw));
}

}  // namespace

ErrorOr<nlohmann::json> CheckSetting(const nlohmann::ordered_json& descriptors,
                                     const std::string& key, const std::string& typed_value) {
  // A value typed as a JSON text ("--set title='\"My book\"'") stands for the text inside.
  std::string raw = typed_value;
  // Only text that starts with a quote is unwrapped, and only when it parses as a JSON string. An
  // unterminated "abc is kept exactly as typed.
  if (raw.size() >= 2 && raw.front() == '"') {
    const auto parsed = nlohmann::json::parse(raw, nullptr, false);
    if (parsed.is_string()) raw = parsed.get<std::string>();
  }
  std::string known;
  for (const auto& d : descriptors) {
    const std::string k = d.value("key", "");
    if (k != key) {
      // On failure, known lists the keys of all descriptors for the error message.
      known += (known.empty() ? "" : ", ") + k;
      continue;
    }
    const std::string type = d.value("type", "");
    if (type == "select") return checkSelect(d, key, raw);
    if (type == "int") return checkInt(d, key, raw);
    if (type == "bool") {
      // Only the exact lowercase words are accepted.
      if (raw == "true" || raw == "false") return nlohmann::json(raw == "true");
      return Error::Make("option " + quote(key) + " accepts true or false; got " + quote(raw));
    }
    // A descriptor with any other type, or none, takes the text as it stands.
    return nlohmann::json(raw);
  }
  if (known.empty()) return Error::Make("this conversion has no options; got " + quote(key));
  return Error::Make("unknown option " + quote(key) + "; this conversion takes: " + known);
}

ErrorOr<nlohmann::json> CheckOptionValue(const nlohmann::ordered_json& descriptors,
                                         const std::string& key, const nlohmann::json& value) {
  if (value.is_string()) {
    // Quoted so that a text that looks like JSON stays that text.
    return CheckSetting(descriptors, key, nlohmann::json(value).dump());
  }
  // Number 5 becomes "5" and true becomes "true". A float such as 1.5 then fails the whole-number
  // check of an int option.
  if (value.is_number() || value.is_boolean()) return CheckSetting(descriptors, key, value.dump());
  return Error::Make("option \"" + key + "\" cannot be " + std::string(value.type_name()));
}

}  // namespace transmuto
