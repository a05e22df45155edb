// transmuto-cli options FROM TO [--json]
#include <iostream>

#include "cli/Command.h"

namespace transmuto::cli {

namespace {

// The options of one pair, one per line with their type, default, range and choices.
int printOptions(const nlohmann::ordered_json& data, const std::string& from,
                 const std::string& to) {
  // empty() is true for an empty array and for null, so both print the "has no options" line.
  if (data.empty()) {
    std::cout << from << " -> " << to << " has no options" << std::endl;
    return kExitOk;
  }
  for (const auto& o : data) {
    std::cout << o["key"].get<std::string>() << " (" << o["type"].get<std::string>()
              << "), default " << o["defaultValue"].dump();
    if (o.contains("min") || o.contains("max")) {
      // Either end of the range may be missing: min 1 alone prints "range 1..", and min 1 with max
      // 100 prints "range 1..100".
      std::cout << ", range " << (o.contains("min") ? o["min"].dump() : "") << ".."
                << (o.contains("max") ? o["max"].dump() : "");
    }
    std::cout << "\n";
    if (o.contains("options")) {
      std::cout << "  choices:";
      // Only each choice's "value" is printed, again in JSON form.
      for (const auto& c : o["options"]) std::cout << " " << c["value"].dump();
      std::cout << "\n";
    }
  }
  std::cout << "Set them with: transmuto-cli convert --set KEY=VALUE" << std::endl;
  return kExitOk;
}

}  // namespace

void AddOptionsCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("options", "Show the options of one conversion pair");
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("from", *from, "Source format, e.g. json")->required();
  cmd->add_option("to", *to, "Target format, e.g. csv")->required();
  cmd->add_flag("--json", *json, "Print the option descriptors as JSON");
  cmd->callback([=, &run] {
    run = [=]() -> int {
      // With --json, RunBridgeCall prints the descriptors as one JSON line and printOptions is not
      // called.
      return RunBridgeCall(
          "GetConversionOptions", {*from, *to}, *json,
          [=](const nlohmann::ordered_json& data) { return printOptions(data, *from, *to); });
    };
  });
}

}  // namespace transmuto::cli
