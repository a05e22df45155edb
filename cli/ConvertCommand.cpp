// transmuto-cli convert (--to FORMAT | --preset NAME) [-o DIR] [--from FORMAT] [--flat]
//                       [--set KEY=VALUE ...] PATH...
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>

#include "backend/services/OptionCheck.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/FolderFiles.h"
#include "cli/Command.h"
#include "cli/ProgressView.h"
#include "cli/StopSignals.h"
#include "cli/TaskFollower.h"

namespace transmuto::cli {

namespace {

// The formats of the inputs: a file's own, and those of the files below a folder.
std::set<std::string> sourceFormats(const std::vector<std::string>& paths) {
  // A set collapses repeats: a.csv, b.csv and a folder holding x.json give {"csv", "json"}.
  std::set<std::string> sources;
  for (const auto& p : paths) {
    std::error_code ec;
    // A path that is missing, or whose check fails (the error lands in `ec`), is taken as a file
    // of its own format.
    if (!std::filesystem::is_directory(p, ec)) {
      sources.insert(GetFileFormat(p));
      continue;
    }
    auto listed = ListFilesInFolder(p);
    if (!listed.ok()) continue;  // The start reports the folder.
    for (const auto& f : *listed) sources.insert(GetFileFormat(f));
  }
  return sources;
}

// Turns the "--set KEY=VALUE" arguments into option values over `options`, each value checked
// against the options of every pair the inputs make with the target and typed as the converter
// reads it. A pair the registry does not know is left to the conversion, which reports it per
// file.
std::optional<nlohmann::json> checkedOptions(Runtime& rt, const std::vector<std::string>& paths,
                                             const std::string& target,
                                             const std::vector<std::string>& sets,
                                             nlohmann::json options) {
  // Without --set the options come back as they are, and no pair is looked up.
  if (sets.empty()) return options;
  std::vector<nlohmann::ordered_json> descriptors;
  for (const auto& source : sourceFormats(paths)) {
    Result r = rt.engine->bridge().Invoke("GetConversionOptions", {source, target});
    // A failed lookup is skipped, so an unknown pair constrains no value.
    if (r.success && r.data) descriptors.push_back(*r.data);
  }
  for (const auto& s : sets) {
    const auto eq = s.find('=');
    // "quality" (no '=') and "=5" (empty key) are both rejected as usage errors.
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "transmuto-cli convert: --set needs KEY=VALUE, got " << s << "\n";
      return std::nullopt;
    }
    const std::string key = s.substr(0, eq);
    // With no descriptors the value stays a JSON string. With several, each one checks the raw
    // text and the last one's typed value is kept.
    nlohmann::json value = s.substr(eq + 1);
    for (const auto& d : descriptors) {
      auto checked = CheckSetting(d, key, s.substr(eq + 1));
      if (!checked.ok()) {
        std::cerr << "transmuto-cli convert: --set " << s << ": " << checked.error().text() << "\n";
        return std::nullopt;
      }
      value = *checked;
    }
    // A later --set of the same key replaces an earlier one and any value the preset gave.
    options[key] = value;
  }
  return options;
}

// The preset's target and values; a target given with --to must be the preset's.
bool applyPreset(Runtime& rt, const std::string& name, std::string& target,
                 nlohmann::json& options, int& exit_code) {
  Result r = rt.engine->bridge().Invoke("ApplyPreset", {name});
  if (!r.success) {
    std::cerr << DescribeFailure(r) << "\n";
    // An unknown or failing preset counts as a usage error, not as a failed conversion.
    exit_code = kExitUsage;
    return false;
  }
  const std::string to = (*r.data)["to"].get<std::string>();
  // An empty `target` means --to was not given, so any preset target is accepted.
  if (!target.empty() && target != to) {
    std::cerr << "transmuto-cli convert: the preset \"" << name << "\" converts to " << to
              << ", not " << target << "\n";
    exit_code = kExitUsage;
    return false;
  }
  target = to;
  // The dump and parse round trip turns the ordered_json data into a plain nlohmann::json object.
  options = nlohmann::json::parse((*r.data)["options"].dump());
  return true;
}

struct ConvertArgs {
  std::string target;
  std::string preset;
  std::string out_dir;
  std::string from;
  std::vector<std::string> sets;
  std::vector<std::string> paths;
  bool overwrite = false;
  bool flat = false;
};

int runConvert(const ConvertArgs& a) {
  // --preset alone is enough because applyPreset fills in the target.
  if (a.target.empty() && a.preset.empty()) {
    std::cerr << "transmuto-cli convert: give the target with --to FORMAT or --preset NAME\n";
    return kExitUsage;
  }
  ConversionRequest req;
  // Inputs are made absolute against the command's working directory before they reach the engine.
  for (const auto& p : a.paths) req.files.push_back(std::filesystem::absolute(p).string());
  req.target_format = a.target;
  // Without an output folder each output goes beside its input.
  req.beside_input = a.out_dir.empty();
  if (!a.out_dir.empty()) req.output_dir = std::filesystem::absolute(a.out_dir).string();
  req.overwrite = a.overwrite;
  req.keep_structure = !a.flat;
  req.source_format = a.from;

  StopSignals stop;
  auto rt = StartRuntime();
  if (!rt) return kExitFailed;
  nlohmann::json options = nlohmann::json::object();
  int code = kExitOk;
  // The preset is applied before the --set values are checked, so they are checked against the
  // preset's target and override its values.
  if (!a.preset.empty() && !applyPreset(*rt, a.preset, req.target_format, options, code)) {
    return code;
  }
  auto checked = checkedOptions(*rt, req.files, req.target_format, a.sets, options);
  if (!checked) return kExitUsage;
  req.options = *checked;
  // StartConversion takes the request as the one element of its argument array.
  Result r = rt->engine->bridge().Invoke("StartConversion", nlohmann::json::array({req.ToJson()}));
  if (!r.success) {
    std::cerr << DescribeFailure(r) << "\n";
    return kExitFailed;
  }
  const std::string task_id = (*r.data)["taskId"].get<std::string>();
  const auto started = std::chrono::steady_clock::now();
  // The view is told whether standard output is a terminal.
  ProgressView view(std::cout, isatty(STDOUT_FILENO) != 0);
  FollowTask(*rt, task_id, [&](const nlohmann::ordered_json& p) { view.Update(p); });
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  view.Finish(secs);
  // A received stop signal decides the exit code before the file counts do.
  if (const int sig = StopSignals::Received()) return StopSignals::ExitCode(sig);
  // Success needs no failures and at least one converted file; a run that converts nothing gives
  // kExitFailed.
  return view.failed() == 0 && view.succeeded() > 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddConvertCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("convert", "Convert files and folders in one task");
  // One shared ConvertArgs receives every option and is kept alive by the `run` lambda.
  auto a = std::make_shared<ConvertArgs>();
  cmd->add_option("--to", a->target, "Target format, e.g. csv");
  cmd->add_option("--preset", a->preset,
                  "A saved preset: its target and option values (--set overrides them)");
  cmd->add_option("-o,--output", a->out_dir,
                  "Output folder (without it each output goes beside its input)");
  cmd->add_option("--from", a->from,
                  "Take from folders only their files of this format (by default every file "
                  "that converts to the target)");
  cmd->add_flag("--flat", a->flat,
                "Put the outputs of folders straight into the output folder instead of "
                "keeping each file's place under its folder");
  cmd->add_option("--set", a->sets, "An option value, KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_flag("--overwrite", a->overwrite,
                "Replace files of the same name in the output folder (by default both are kept "
                "and the new file is named \"name (2).ext\")");
  cmd->add_option("paths", a->paths,
                  "Input files and folders (a folder stands for every file below it)")
      ->required();
  // Only the chosen sub-command's callback sets `run`; runConvert reads the parsed arguments then.
  cmd->callback([a, &run] {
    run = [a]() -> int { return runConvert(*a); };
  });
}

}  // namespace transmuto::cli
