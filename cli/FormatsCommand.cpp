// transmuto-cli formats [--category C] [--json]
#include <algorithm>
#include <iostream>

#include "cli/Command.h"

namespace transmuto::cli {

namespace {

// Prints the pairs of `category` (all when empty), sorted by category, source and target.
int printPairs(const nlohmann::ordered_json& data, const std::string& category, bool json) {
  // The filter runs before both forms are printed, so the JSON array is filtered as well.
  std::vector<nlohmann::ordered_json> pairs;
  for (const auto& p : data) {
    if (category.empty() || p["category"] == category) pairs.push_back(p);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    // The tuples of JSON values compare field by field, strings by bytes; ("data", "csv", "json")
    // sorts before ("data", "json", "csv").
    return std::tie(a["category"], a["from"], a["to"]) <
           std::tie(b["category"], b["from"], b["to"]);
  });
  if (json) {
    std::cout << nlohmann::ordered_json(pairs).dump() << std::endl;
    return kExitOk;
  }
  std::string current;
  for (const auto& p : pairs) {
    const auto cat = p["category"].get<std::string>();
    if (cat != current) {
      // Since the pairs are sorted, each category heading appears once. A blank line separates the
      // groups, with none before the first.
      std::cout << (current.empty() ? "" : "\n") << cat << ":\n";
      current = cat;
    }
    std::cout << "  " << p["from"].get<std::string>() << " -> " << p["to"].get<std::string>()
              << "\n";
  }
  // The count line appears only in the text form, for example "1 pair" or "3 pairs".
  std::cout << pairs.size() << " pair" << (pairs.size() == 1 ? "" : "s") << std::endl;
  return kExitOk;
}

}  // namespace

void AddFormatsCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("formats", "List the supported conversion pairs");
  auto category = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("--category", *category,
                  "Only pairs of this category (audio, video, image, data, document, ebook)");
  cmd->add_flag("--json", *json, "Print the pairs as a JSON array");
  // `json` is passed to RunBridgeCall as false, so it never prints the unfiltered data itself.
  cmd->callback([=, &run] {
    run = [=]() -> int {
      // The JSON form is filtered and sorted too, so the printer handles both forms.
      return RunBridgeCall(
          "GetSupportedFormats", nlohmann::json::array(), false,
          [=](const nlohmann::ordered_json& data) { return printPairs(data, *category, *json); });
    };
  });
}

}  // namespace transmuto::cli
