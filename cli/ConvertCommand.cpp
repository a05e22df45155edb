// transmuto-cli convert --to FORMAT -o DIR [--set KEY=VALUE ...] FILE...
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/Command.h"
#include "cli/ProgressView.h"
#include "cli/StopSignals.h"
#include "cli/TaskFollower.h"

namespace transmuto::cli {

namespace {

// "--set KEY=VALUE": the value is JSON when it parses as JSON (numbers, booleans, quoted texts),
// otherwise the text itself.
std::optional<std::pair<std::string, nlohmann::json>> parseSetting(const std::string& s) {
  const auto eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  const std::string key = s.substr(0, eq);
  const std::string raw = s.substr(eq + 1);
  nlohmann::json value = raw;
  try {
    value = nlohmann::json::parse(raw);
  } catch (const std::exception&) {
  }
  return std::make_pair(key, value);
}

}  // namespace

void AddConvertCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("convert", "Convert files in one task");
  auto target = std::make_shared<std::string>();
  auto out_dir = std::make_shared<std::string>();
  auto sets = std::make_shared<std::vector<std::string>>();
  auto files = std::make_shared<std::vector<std::string>>();
  cmd->add_option("--to", *target, "Target format, e.g. csv")->required();
  cmd->add_option("-o,--output", *out_dir, "Output folder")->required();
  cmd->add_option("--set", *sets, "An option value, KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("files", *files, "Input files")->required();
  cmd->callback([=, &run] {
    run = [=]() -> int {
      nlohmann::json options = nlohmann::json::object();
      for (const auto& s : *sets) {
        auto kv = parseSetting(s);
        if (!kv) {
          std::cerr << "transmuto-cli convert: --set needs KEY=VALUE, got " << s << "\n";
          return kExitUsage;
        }
        options[kv->first] = kv->second;
      }
      std::vector<std::string> absolute;
      for (const auto& f : *files) absolute.push_back(std::filesystem::absolute(f).string());
      ConversionRequest req;
      req.files = absolute;
      req.target_format = *target;
      req.output_dir = std::filesystem::absolute(*out_dir).string();
      req.options = options;

      StopSignals stop;
      auto rt = StartRuntime();
      if (!rt) return kExitFailed;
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
      if (const int sig = StopSignals::Received()) return StopSignals::ExitCode(sig);
      return view.failed() == 0 && view.succeeded() > 0 ? kExitOk : kExitFailed;
    };
  });
}

}  // namespace transmuto::cli
