#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "backend/models/Result.h"
#include "backend/services/Engine.h"
#include "cli/CliShell.h"

namespace transmuto::cli {

// What a sub-command needs at run time; the engine starts only when a command runs, so that
// --help and usage errors touch no files.
struct Runtime {
  std::shared_ptr<Engine> engine;
  std::shared_ptr<CliShell> shell;
};

// Starts the engine and returns it, or prints the fatal line and returns nothing.
std::optional<Runtime> StartRuntime();

// The shape of most sub-commands: start the engine, call one bridge method, and on success hand
// the answer's data (null when it has none) to `print`, whose result is the exit code. With
// `json` the data is printed as one JSON line instead. A failed start or call prints its line to
// standard error and gives kExitFailed.
int RunBridgeCall(const std::string& method, const nlohmann::json& args, bool json,
                  const std::function<int(const nlohmann::ordered_json& data)>& print);

// A sub-command's run function returns the process exit code.
using RunFn = std::function<int()>;

// Each sub-command adds itself to the app and sets `run` to its action.
void AddCallCommand(CLI::App& app, RunFn& run);
void AddFormatsCommand(CLI::App& app, RunFn& run);
void AddOptionsCommand(CLI::App& app, RunFn& run);
void AddConvertCommand(CLI::App& app, RunFn& run);
void AddHistoryCommand(CLI::App& app, RunFn& run);
void AddUpdateCheckCommand(CLI::App& app, RunFn& run);
void AddToolsCommand(CLI::App& app, RunFn& run);
void AddPresetsCommand(CLI::App& app, RunFn& run);

// One line of English for a failed Result: "File not found: /x (ERR_FILE_NOT_FOUND)".
std::string DescribeFailure(const Result& r);

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace transmuto::cli
