// transmuto-cli update-check [--json]
#include <iostream>

#include "cli/Command.h"

namespace transmuto::cli {

namespace {

// The answer of an update check in words.
int printUpdate(const nlohmann::ordered_json& info) {
  // A missing hasUpdate counts as no update, so the running TRANSMUTO_VERSION is reported as up to
  // date.
  if (!info.value("hasUpdate", false)) {
    std::cout << "Transmuto " << TRANSMUTO_VERSION << " is up to date" << std::endl;
    return kExitOk;
  }
  // The optional fields add output only when present: versionName in brackets, then [required]
  // when isForced is true, then description and downloadUrl on lines of their own.
  std::cout << "Update available: " << info.value("version", "(no details)");
  if (info.contains("versionName"))
    std::cout << " (" << info["versionName"].get<std::string>() << ")";
  if (info.value("isForced", false)) std::cout << " [required]";
  std::cout << "\n";
  if (info.contains("description")) std::cout << info["description"].get<std::string>() << "\n";
  if (info.contains("downloadUrl")) {
    std::cout << "Download: " << info["downloadUrl"].get<std::string>() << "\n";
  }
  std::cout << std::flush;
  return kExitOk;
}

}  // namespace

void AddUpdateCheckCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("update-check", "Ask whether a newer version exists");
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print the answer as JSON");
  cmd->callback([=, &run] {
    run = [=]() -> int {
      // CheckForUpdates takes no arguments, hence the empty array.
      return RunBridgeCall("CheckForUpdates", nlohmann::json::array(), *json, printUpdate);
    };
  });
}

}  // namespace transmuto::cli
