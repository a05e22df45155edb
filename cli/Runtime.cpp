/*
 * Helpers shared by the CLI commands. StartRuntime starts an engine without probing tools and
 * pairs it with a new CliShell. It warns when a damaged history database was set aside, then runs
 * the app's Startup. RunBridgeCall builds on it to make one bridge call and print the data, either
 * as raw JSON or through the caller's printer. DescribeFailure turns a failed Result into one line
 * of text.
 */
#include <iostream>
#include <map>

#include "cli/Command.h"

namespace transmuto::cli {

std::optional<Runtime> StartRuntime() {
  auto engine = Engine::Start(/*probe_tools=*/false);
  if (!engine.ok()) {
    PrintFatal(engine.error().text());
    return std::nullopt;
  }
  Runtime rt{*engine, std::make_shared<CliShell>()};
  // A non-empty path means the damaged database was set aside; the run goes on with the new, empty
  // history.
  if (const auto& kept = rt.engine->damaged_database(); !kept.empty()) {
    std::cerr << "transmuto-cli: the history database was damaged; it was kept as " << kept
              << " and a new, empty history was started\n";
  }
  rt.engine->app().Startup(rt.shell);
  return rt;
}

int RunBridgeCall(const std::string& method, const nlohmann::json& args, bool json,
                  const std::function<int(const nlohmann::ordered_json& data)>& print) {
  auto rt = StartRuntime();
  if (!rt) return kExitFailed;
  Result r = rt->engine->bridge().Invoke(method, args);
  if (!r.success) {
    std::cerr << DescribeFailure(r) << "\n";
    return kExitFailed;
  }
  // A success without data prints JSON null with --json, and otherwise reaches `print` as null.
  const nlohmann::ordered_json data = r.data ? *r.data : nlohmann::ordered_json();
  if (json) {
    std::cout << data.dump() << std::endl;
    return kExitOk;
  }
  return print(data);
}

std::string DescribeFailure(const Result& r) {
  if (!r.error) return "unknown failure";
  static const std::map<std::string, std::string> kTexts = {
      {"ERR_FILE_NOT_FOUND", "File not found"},
      {"ERR_FILE_TOO_LARGE", "File too large"},
      {"ERR_FILE_NO_PERMISSION", "No permission to read the file"},
      {"ERR_NOT_REGULAR_FILE", "Not a regular file"},
      {"ERR_UNSUPPORTED_FORMAT", "Unsupported conversion"},
      {"ERR_CONVERSION_FAILED", "Conversion failed"},
      {"ERR_NO_FILES", "No files given"},
      {"ERR_NO_TARGET_FORMAT", "No target format given"},
      {"ERR_INVALID_REQUEST", "Invalid request"},
      {"ERR_NETWORK_ERROR", "Network error"},
      {"ERR_TOO_MANY_FILES", "Too many files"},
      {"ERR_FOLDER_UNREADABLE", "Cannot read the folder"},
      {"ERR_PRESET_NOT_FOUND", "No such preset"},
      {"ERR_PRESET_EXISTS", "A preset of this name exists"},
      {"ERR_PRESET_INVALID", "Invalid preset"},
  };
  const auto& e = *r.error;
  auto it = kTexts.find(e.code);
  // An unknown code is shown as the code itself, so its text ends like "ERR_X (ERR_X)".
  std::string text = it != kTexts.end() ? it->second : e.code;
  const auto& p = e.params;
  // Only the first matching parameter pattern is added, tested in this order. For example,
  // ERR_FILE_TOO_LARGE with size 10 and maxSize 5 gives "File too large: 10 bytes, the limit is 5
  // (ERR_FILE_TOO_LARGE)".
  if (p.contains("from") && p.contains("to")) {
    text += ": " + p["from"].get<std::string>() + " to " + p["to"].get<std::string>();
  } else if (p.contains("size") && p.contains("maxSize")) {
    text += ": " + p["size"].dump() + " bytes, the limit is " + p["maxSize"].dump();
  } else if (p.contains("path") && p.contains("limit")) {
    text += ": " + p["path"].get<std::string>() + " holds more than " + p["limit"].dump();
  } else if (p.contains("name")) {
    text += ": " + p["name"].get<std::string>();
  } else if (p.contains("path")) {
    text += ": " + p["path"].get<std::string>();
  } else if (p.contains("reason")) {
    text += ": " + p["reason"].get<std::string>();
  }
  return text + " (" + e.code + ")";
}

}  // namespace transmuto::cli
