// transmuto-cli call METHOD [JSON_ARG...] [--wait]
#include <iostream>

#include "cli/Command.h"
#include "cli/TaskFollower.h"

namespace transmuto::cli {

// The parsed values live in shared_ptrs because CLI11 writes into them while parsing and the `run`
// lambda copies the pointers, so they outlive this function.
void AddCallCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("call", "Run one bridge call and print its Result as JSON");
  auto method = std::make_shared<std::string>();
  auto raw_args = std::make_shared<std::vector<std::string>>();
  auto wait = std::make_shared<bool>(false);
  cmd->add_option("method", *method, "Method name, e.g. GetSupportedFormats")->required();
  cmd->add_option("args", *raw_args, "Arguments, each one JSON value");
  cmd->add_flag("--wait", *wait,
                "After StartConversion, print every progress event until the task ends");
  // The callback only stores the action; argument parsing and the engine start happen when `run`
  // is called.
  cmd->callback([=, &run] {
    run = [=]() -> int {
      nlohmann::json args = nlohmann::json::array();
      for (const auto& a : *raw_args) {
        try {
          // Each argument is parsed as its own JSON value: '"a.json"' gives a string and 3 a
          // number, while a bare a.json fails.
          args.push_back(nlohmann::json::parse(a));
        } catch (const std::exception&) {
          std::cerr << "transmuto-cli call: argument is not valid JSON: " << a
                    << "\n(texts need quotes: '\"/path/file.json\"')\n";
          return kExitUsage;
        }
      }
      // This is checked before StartRuntime, so misusing --wait starts no engine.
      if (*wait && *method != "StartConversion") {
        std::cerr << "transmuto-cli call: --wait applies to StartConversion only\n";
        return kExitUsage;
      }
      auto rt = StartRuntime();
      if (!rt) return kExitFailed;
      Result r = rt->engine->bridge().Invoke(*method, args);
      // The replace handler substitutes invalid UTF-8 instead of throwing. The Result is printed
      // whether or not the call succeeded.
      std::cout << r.ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                << std::endl;
      if (!r.success) return kExitFailed;
      if (!*wait) return kExitOk;
      // This is reached only for a successful StartConversion with --wait, whose data is read for
      // "taskId".
      const std::string task_id = (*r.data)["taskId"].get<std::string>();
      const std::string final_status =
          FollowTask(*rt, task_id, [](const nlohmann::ordered_json& p) {
            std::cout << p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      << std::endl;
          });
      // Only a final status of "completed" exits 0; any other status gives kExitFailed.
      return final_status == "completed" ? kExitOk : kExitFailed;
    };
  });
}

}  // namespace transmuto::cli
