// transmuto-cli history [--limit N] [--offset M] [--json] | history delete TASK_ID | history clear
#include <fmt/format.h>

#include <iostream>

#include "cli/Command.h"

namespace transmuto::cli {

namespace {

// The stored tasks, newest first, one line each.
int printHistory(const nlohmann::ordered_json& data) {
  // Null data means there are no rows.
  if (data.is_null()) {
    std::cout << "No conversion history" << std::endl;
    return kExitOk;
  }
  for (const auto& h : data) {
    // Each row has a fixed layout: a duration of 1534 ms prints as "1.5s", and 2 successes of 3
    // files as "2/3 ok".
    std::cout << fmt::format("{}  {}  {} -> {}  {}  {}/{} ok  {:.1f}s  {}\n",
                             h["time"].get<std::string>(), h["taskId"].get<std::string>(),
                             h["fromFormat"].get<std::string>(), h["toFormat"].get<std::string>(),
                             h["status"].get<std::string>(), h["successCount"].get<int>(),
                             h["fileCount"].get<int>(),
                             static_cast<double>(h["duration"].get<long long>()) / 1000.0,
                             h["outputDir"].get<std::string>());
  }
  // The rows end in "\n" rather than endl, so the output is flushed once after the loop.
  std::cout << std::flush;
  return kExitOk;
}

// A call whose success is told in one fixed line.
int runAndSay(const std::string& method, const nlohmann::json& args, const std::string& ok_text) {
  // The answer's data is ignored; `ok_text` is printed only on success, and RunBridgeCall reports
  // a failure itself.
  return RunBridgeCall(method, args, false, [&](const nlohmann::ordered_json&) {
    std::cout << ok_text << std::endl;
    return kExitOk;
  });
}

}  // namespace

void AddHistoryCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("history", "List, delete or clear finished tasks");
  auto limit = std::make_shared<int>(20);
  auto offset = std::make_shared<int>(0);
  auto json = std::make_shared<bool>(false);
  // CLI11 rejects a limit outside 1 to 100000 or a negative offset while parsing, before the
  // engine starts.
  cmd->add_option("--limit", *limit, "Rows to show (default 20)")->check(CLI::Range(1, 100000));
  cmd->add_option("--offset", *offset, "Rows to skip, newest first")->check(CLI::NonNegativeNumber);
  cmd->add_flag("--json", *json, "Print the rows as JSON (null when there are none)");
  cmd->callback([=, &run] {
    if (run) return;  // A nested sub-command already chose the action.
    run = [=]() -> int {
      // The arguments go as [limit, offset]. With --json, RunBridgeCall prints the rows as one
      // JSON line instead of calling printHistory.
      return RunBridgeCall("GetConversionHistory", {*limit, *offset}, *json, printHistory);
    };
  });

  auto* del = cmd->add_subcommand("delete", "Delete one task from the history");
  auto task_id = std::make_shared<std::string>();
  del->add_option("task_id", *task_id, "The task's id, e.g. task-1734567890123456789")->required();
  del->callback([=, &run] {
    run = [=]() -> int {
      return runAndSay("DeleteHistoryItem", {*task_id}, "Deleted " + *task_id);
    };
  });

  auto* clear = cmd->add_subcommand("clear", "Delete every task from the history");
  // clear takes no arguments, so its action captures nothing.
  clear->callback([&run] {
    run = []() -> int {
      return runAndSay("ClearConversionHistory", nlohmann::json::array(), "History cleared");
    };
  });
}

}  // namespace transmuto::cli
