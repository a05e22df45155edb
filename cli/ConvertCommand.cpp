// transmuto-cli convert --to FORMAT -o DIR [--set KEY=VALUE ...] FILE...
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>

#include "backend/utils/FileUtils.h"
#include "cli/Command.h"
#include "cli/OptionCheck.h"
#include "cli/ProgressView.h"
#include "cli/TaskFollower.h"

namespace transmuto::cli {

namespace {

// Turns the "--set KEY=VALUE" arguments into the request's options, each value checked against
// the options of every pair the files make with the target and typed as the converter reads it.
// A pair the registry does not know is left to the conversion, which reports it per file.
std::optional<nlohmann::json> checkedOptions(Runtime& rt, const std::vector<std::string>& files,
                                             const std::string& target,
                                             const std::vector<std::string>& sets) {
  std::vector<nlohmann::ordered_json> descriptors;
  std::set<std::string> sources;
  for (const auto& f : files) sources.insert(GetFileFormat(f));
  for (const auto& source : sources) {
    Result r = rt.engine->bridge().Invoke("GetConversionOptions", {source, target});
    if (r.success && r.data) descriptors.push_back(*r.data);
  }
  nlohmann::json options = nlohmann::json::object();
  for (const auto& s : sets) {
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "transmuto-cli convert: --set needs KEY=VALUE, got " << s << "\n";
      return std::nullopt;
    }
    const std::string key = s.substr(0, eq);
    nlohmann::json value = s.substr(eq + 1);
    for (const auto& d : descriptors) {
      auto checked = CheckSetting(d, key, s.substr(eq + 1));
      if (!checked.ok()) {
        std::cerr << "transmuto-cli convert: --set " << s << ": " << checked.error().text() << "\n";
        return std::nullopt;
      }
      value = *checked;
    }
    options[key] = value;
  }
  return options;
}

}  // namespace

void AddConvertCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("convert", "Convert files in one task");
  auto target = std::make_shared<std::string>();
  auto out_dir = std::make_shared<std::string>();
  auto sets = std::make_shared<std::vector<std::string>>();
  auto files = std::make_shared<std::vector<std::string>>();
  auto overwrite = std::make_shared<bool>(false);
  cmd->add_option("--to", *target, "Target format, e.g. csv")->required();
  cmd->add_option("-o,--output", *out_dir, "Output folder")->required();
  cmd->add_option("--set", *sets, "An option value, KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_flag("--overwrite", *overwrite,
                "Replace files of the same name in the output folder (by default both are kept "
                "and the new file is named \"name (2).ext\")");
  cmd->add_option("files", *files, "Input files")->required();
  cmd->callback([=, &run] {
    run = [=]() -> int {
      std::vector<std::string> absolute;
      for (const auto& f : *files) absolute.push_back(std::filesystem::absolute(f).string());
      ConversionRequest req;
      req.files = absolute;
      req.target_format = *target;
      req.output_dir = std::filesystem::absolute(*out_dir).string();
      req.overwrite = *overwrite;

      auto rt = StartRuntime();
      if (!rt) return kExitFailed;
      auto options = checkedOptions(*rt, req.files, req.target_format, *sets);
      if (!options) return kExitUsage;
      req.options = *options;
      Result r =
          rt->engine->bridge().Invoke("StartConversion", nlohmann::json::array({req.ToJson()}));
      if (!r.success) {
        std::cerr << DescribeFailure(r) << "\n";
        return kExitFailed;
      }
      const std::string task_id = (*r.data)["taskId"].get<std::string>();
      const auto started = std::chrono::steady_clock::now();
      ProgressView view(std::cout, isatty(STDOUT_FILENO) != 0);
      FollowTask(*rt, task_id, [&](const nlohmann::ordered_json& p) { view.Update(p); });
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      view.Finish(secs);
      return view.failed() == 0 && view.succeeded() > 0 ? kExitOk : kExitFailed;
    };
  });
}

}  // namespace transmuto::cli
