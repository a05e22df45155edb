// transmuto-cli tools [--json]
#include <iostream>

#include "cli/Command.h"

namespace transmuto::cli {

void AddToolsCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("tools", "Show whether FFmpeg and Calibre are installed");
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print the answer as JSON");
  // The callback only stores the action. The engine starts when main calls run, after parsing has
  // succeeded.
  cmd->callback([=, &run] {
    run = [=]() -> int {
      auto rt = StartRuntime();
      if (!rt) return kExitFailed;
      Result r = rt->engine->bridge().Invoke("GetToolStatus", nlohmann::json::array());
      if (!r.success) {
        std::cerr << DescribeFailure(r) << "\n";
        return kExitFailed;
      }
      if (*json) {
        // With --json, the bridge's data is printed unchanged.
        std::cout << r.data->dump() << std::endl;
        return kExitOk;
      }
      // Each key of the data is one tool. A missing "installed" field counts as not installed, and
      // an empty or missing version prints as "(version unknown)".
      for (const auto& [key, status] : r.data->items()) {
        std::cout << key << ": ";
        if (!status.value("installed", false)) {
          std::cout << "not installed\n";
          continue;
        }
        std::cout << "installed at " << status.value("path", "") << "\n";
        const std::string version = status.value("version", "");
        std::cout << "  " << (version.empty() ? "(version unknown)" : version) << "\n";
      }
      std::cout << std::flush;
      return kExitOk;
    };
  });
}

}  // namespace transmuto::cli
