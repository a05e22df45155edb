/*
 * Checks the update endpoint and decodes its JSON answer into an UpdateInfo. CheckForUpdates gets
 * a device identifier, builds the address with RequestURL, fetches it through the HTTP client and
 * hands the body to ParseUpdateResponse. A request that cannot be made becomes a coded network
 * error whose "cause" comes from UpdateFailureCause. The parser walks keys through eachField,
 * lower-casing each one, and the read helpers leave a field untouched on null and fail on any
 * other wrong type.
 */
#include "backend/services/UpdateService.h"

#include <cctype>

#include "backend/config/Config.h"
#include "backend/utils/AppError.h"
#include "backend/utils/DeviceID.h"
#include "backend/utils/Logger.h"

namespace transmuto {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values; only
// ASCII letters change.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* typeName(const nlohmann::ordered_json& v) {
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// Names the JSON kind found, the field and the wanted type; a string "yes" under success gives
// "json: cannot unmarshal string into Go struct field success of type bool".
Error wrongType(const std::string& field, const nlohmann::ordered_json& v, const char* want) {
  return Error::Make(std::string("json: cannot unmarshal ") + typeName(v) +
                     " into Go struct field " + field + " of type " + want);
}

// Reads the fields of `obj` named in `fields` (lower-case), whatever their case in the answer;
// `visit` gets the lower-case name and the value of each known key.
template <typename Visit>
Error eachField(const nlohmann::ordered_json& obj, Visit visit) {
  // Keys are visited in document order, so "Success" followed by "success" writes the same field
  // twice and the later value wins; the first error stops the walk.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (Error err = visit(lower(it.key()), it.value())) return err;
  }
  return {};
}

Error readBool(const std::string& field, const nlohmann::ordered_json& v, bool& out) {
  // A null value counts as absent: `out` keeps whatever it held before.
  if (v.is_null()) return {};
  if (!v.is_boolean()) return wrongType(field, v, "bool");
  out = v.get<bool>();
  return {};
}

Error readString(const std::string& field, const nlohmann::ordered_json& v, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return wrongType(field, v, "string");
  out = v.get<std::string>();
  return {};
}

Error readInt(const std::string& field, const nlohmann::ordered_json& v, std::int64_t& out) {
  if (v.is_null()) return {};
  // Only integer JSON numbers pass; 3.0 fails as "int".
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return {};
  }
  return wrongType(field, v, "int");
}

}  // namespace

std::string QueryEscape(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so "a b/é" becomes "a+b%2F%C3%A9": each UTF-8 byte is escaped on its own.
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble comes first: '/' is 0x2F, giving "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string UpdateFailureCause(const std::string& error_text) {
  // The order matters: "timed out" anywhere in the text wins, the others must be prefixes (rfind
  // at 0), and anything unmatched counts as "unreachable".
  if (error_text.find("timed out") != std::string::npos) return "timeout";
  if (error_text.rfind("unexpected status code", 0) == 0) return "badStatus";
  if (error_text.rfind("failed to read response", 0) == 0) return "badAnswer";
  if (error_text.rfind("failed to parse response", 0) == 0) return "badAnswer";
  return "unreachable";
}

UpdateService::UpdateService(std::string base_url, HTTPClientOptions http)
    : base_url_(std::move(base_url)), client_(std::move(http)) {}

std::string UpdateService::RequestURL(const std::string& client_id) const {
  const auto& app = config::Get().app;
  // Only the text values are escaped; product_id and version_code are numbers and need none.
  return base_url_ + "/check-update?client_id=" + QueryEscape(client_id) +
         "&current_version=" + QueryEscape(app.version) +
         "&product_id=" + std::to_string(app.product_id) +
         "&version_code=" + std::to_string(app.version_code);
}

ErrorOr<UpdateInfo> ParseUpdateResponse(const std::string& body, bool* success_out) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(body);
  } catch (const std::exception& e) {
    return Error::Make(std::string("invalid JSON: ") + e.what());
  }
  bool success = false;
  bool has_update = false;
  bool has_data = false;
  UpdateInfo info;
  // A body of JSON null is no error: success is false and the info is empty.
  if (doc.is_null()) {
    if (success_out) *success_out = false;
    return UpdateInfo{};
  }
  // An array, string or number at the top fails with an empty field name.
  if (!doc.is_object()) return wrongType("", doc, "UpdateCheckResponse");
  Error err = eachField(doc, [&](const std::string& key, const nlohmann::ordered_json& v) -> Error {
    if (key == "success") return readBool("success", v, success);
    if (key == "has_update") return readBool("has_update", v, has_update);
    // The message is discarded, but a non-string message still fails the whole parse.
    if (key == "message") {
      std::string ignored;
      return readString("message", v, ignored);
    }
    // Unknown keys and a null data block are skipped; only an object counts as data.
    if (key != "data" || v.is_null()) return {};
    if (!v.is_object()) return wrongType("data", v, "UpdateData");
    has_data = true;
    return eachField(v, [&](const std::string& k, const nlohmann::ordered_json& d) -> Error {
      if (k == "version") return readString("data.version", d, info.version);
      if (k == "version_code") return readInt("data.version_code", d, info.version_code);
      if (k == "version_name") return readString("data.version_name", d, info.version_name);
      if (k == "description") return readString("data.description", d, info.description);
      if (k == "download_url") return readString("data.download_url", d, info.download_url);
      if (k == "file_size") return readString("data.file_size", d, info.file_size);
      if (k == "is_forced") return readBool("data.is_forced", d, info.is_forced);
      if (k == "min_supported_version") {
        return readString("data.min_supported_version", d, info.min_supported_version);
      }
      return {};
    });
  });
  if (err) return err;
  // success_out is set before the early return, so a caller can tell a refused answer from an
  // answer with no update.
  if (success_out) *success_out = success;
  if (!success || !has_update) return UpdateInfo{};
  // Without a data block there are no details, but the endpoint still says an update exists.
  if (!has_data) info = UpdateInfo{};
  info.has_update = true;
  return info;
}

ErrorOr<UpdateInfo> UpdateService::CheckForUpdates() const {
  auto client_id = GenerateClientID();
  if (!client_id.ok()) {
    logger::Error("Failed to check for updates: %v", client_id.error());
    return Error::Wrap("failed to make the device identifier", client_id.error());
  }
  const std::string url = RequestURL(*client_id);
  logger::Info("Checking for updates...");
  auto body = client_.Get(url);
  if (!body.ok()) {
    logger::Error("Failed to check for updates: %v", body.error());
    // A check that could not ask says so: "no update" would be a guess reported as an answer.
    return Error::App(codes::kNetworkError, {{"cause", UpdateFailureCause(body.error().text())},
                                             {"reason", body.error().text()}});
  }
  bool success = false;
  auto info = ParseUpdateResponse(*body, &success);
  // A decoding failure surfaces as "failed to parse response: ..." followed by the parser's text.
  if (!info.ok()) return Error::Wrap("failed to parse response", info.error());
  // An answer with success false is reported as no update, not as an error.
  if (!success) return UpdateInfo{};
  if (!info->has_update) {
    logger::Info("No updates available");
    return UpdateInfo{};
  }
  logger::Info("Update available: %s", info->version);
  return info;
}

}  // namespace transmuto
