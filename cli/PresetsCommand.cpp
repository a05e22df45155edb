// transmuto-cli presets [list [--json]] | presets save NAME FROM TO [--set KEY=VALUE ...]
//   [--replace] | presets rename OLD NEW | presets delete NAME | presets export FILE
//   | presets import FILE
#include <filesystem>
#include <iostream>

#include "backend/services/OptionCheck.h"
#include "cli/Command.h"

namespace transmuto::cli {

namespace {

// One line per preset: its name, pair and values.
int printPresets(const nlohmann::ordered_json& data) {
  // An empty list from ListPresets prints one notice instead of no output at all.
  if (data.empty()) {
    std::cout << "No presets" << std::endl;
    return kExitOk;
  }
  for (const auto& p : data) {
    std::string values;
    // Each option becomes " KEY=VALUE". Strings print bare and other JSON values print as their
    // dump, so {"q": 80, "mode": "fast"} prints as " q=80 mode=fast".
    for (const auto& [key, value] : p["options"].items()) {
      values += " " + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    std::cout << p["name"].get<std::string>() << "  " << p["from"].get<std::string>() << " -> "
              << p["to"].get<std::string>() << values << "\n";
  }
  std::cout << std::flush;
  return kExitOk;
}

// Makes one bridge call through RunBridgeCall with JSON output off. On success it prints the
// sentence `say` builds from the call's data; failures are already reported by RunBridgeCall.
int runAndSay(const std::string& method, const nlohmann::json& args,
              const std::function<std::string(const nlohmann::ordered_json&)>& say) {
  return RunBridgeCall(method, args, false, [&](const nlohmann::ordered_json& data) {
    std::cout << say(data) << std::endl;
    return kExitOk;
  });
}

// Parsed arguments of presets save, filled by CLI11. They are held through a shared_ptr so they
// outlive addSave and reach the deferred action.
struct SaveArgs {
  std::string name, from, to;
  std::vector<std::string> sets;
  bool replace = false;
};

// The pair's options are fetched first so each --set can be checked against them by CheckSetting.
// An unsupported pair or a bad --set ends with kExitUsage, while a failing SavePreset ends with
// kExitFailed.
int runSave(const SaveArgs& a) {
  auto rt = StartRuntime();
  if (!rt) return kExitFailed;
  Result options = rt->engine->bridge().Invoke("GetConversionOptions", {a.from, a.to});
  if (!options.success) {
    std::cerr << DescribeFailure(options) << "\n";
    return kExitUsage;
  }
  nlohmann::json values = nlohmann::json::object();
  for (const auto& s : a.sets) {
    const auto eq = s.find('=');
    // eq == 0 refuses an empty key such as "=5". The value may be empty, so "q=" passes this test
    // with the value "".
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "transmuto-cli presets save: --set needs KEY=VALUE, got " << s << "\n";
      return kExitUsage;
    }
    auto checked = CheckSetting(*options.data, s.substr(0, eq), s.substr(eq + 1));
    if (!checked.ok()) {
      std::cerr << "transmuto-cli presets save: --set " << s << ": " << checked.error().text()
                << "\n";
      return kExitUsage;
    }
    // The stored value is what CheckSetting returned. A key given twice keeps its last value,
    // since the later assignment overwrites the earlier one.
    values[s.substr(0, eq)] = *checked;
  }
  Result r =
      rt->engine->bridge().Invoke("SavePreset", {a.name, a.from, a.to, values, a.replace});
  if (!r.success) {
    std::cerr << DescribeFailure(r) << "\n";
    return kExitFailed;
  }
  std::cout << "Saved preset " << a.name << std::endl;
  return kExitOk;
}

void addSave(CLI::App& cmd, RunFn& run) {
  auto* save = cmd.add_subcommand("save", "Save a pair's option values under a name");
  auto a = std::make_shared<SaveArgs>();
  save->add_option("name", a->name, "The preset's name")->required();
  save->add_option("from", a->from, "Source format, e.g. json")->required();
  save->add_option("to", a->to, "Target format, e.g. csv")->required();
  // allow_extra_args(false) makes each --set take a single value, so several settings need --set
  // repeated.
  save->add_option("--set", a->sets, "An option value, KEY=VALUE (repeatable)")
      ->allow_extra_args(false);
  save->add_flag("--replace", a->replace, "Replace a preset of the same name");
  // The callback only records the action. main runs it after parsing has succeeded, so nothing
  // starts while arguments are still being read.
  save->callback([a, &run] { run = [a]() -> int { return runSave(*a); }; });
}

}  // namespace

void AddPresetsCommand(CLI::App& app, RunFn& run) {
  auto* cmd = app.add_subcommand("presets", "List, save, rename, delete, export or import presets");
  // One flag is shared by "presets --json" and "presets list --json", so either spelling sets it.
  auto json = std::make_shared<bool>(false);
  // This is the callback of both presets and presets list, so a bare "presets" also lists.
  auto list_cmd = [json, &run] {
    if (run) return;  // A nested sub-command already chose the action.
    run = [json]() -> int {
      // printPresets is used only without --json; with the flag, RunBridgeCall dumps the data
      // instead.
      return RunBridgeCall("ListPresets", {"", ""}, *json, printPresets);
    };
  };
  cmd->add_flag("--json", *json, "Print the presets as JSON");
  cmd->callback(list_cmd);
  auto* list = cmd->add_subcommand("list", "List every preset");
  list->add_flag("--json", *json, "Print the presets as JSON");
  list->callback(list_cmd);

  addSave(*cmd, run);

  // rename fills both halves. delete, export and import reuse only `first` for their single
  // argument.
  auto names = std::make_shared<std::pair<std::string, std::string>>();
  auto* rename = cmd->add_subcommand("rename", "Give a preset another name");
  rename->add_option("old", names->first, "Its name now")->required();
  rename->add_option("new", names->second, "Its new name")->required();
  rename->callback([names, &run] {
    run = [names]() -> int {
      return runAndSay("RenamePreset", {names->first, names->second}, [&](const auto&) {
        return "Renamed preset " + names->first + " to " + names->second;
      });
    };
  });

  auto* del = cmd->add_subcommand("delete", "Delete a preset");
  del->add_option("name", names->first, "The preset's name")->required();
  del->callback([names, &run] {
    run = [names]() -> int {
      return runAndSay("DeletePreset", {names->first},
                       [&](const auto&) { return "Deleted preset " + names->first; });
    };
  });

  // Builds export and import, which differ only in name, help text, bridge method and the verb of
  // the closing sentence.
  const auto fileCommand = [&](const char* name, const char* help, const char* method,
                               const char* verb) {
    auto* sub = cmd->add_subcommand(name, help);
    sub->add_option("file", names->first, "The JSON file")->required();
    sub->callback([names, &run, method, verb] {
      run = [names, method, verb]() -> int {
        // The path is made absolute against the CLI's working directory before it is passed to the
        // bridge.
        const std::string path = std::filesystem::absolute(names->first).string();
        return runAndSay(method, {path}, [&](const nlohmann::ordered_json& data) {
          // A missing count reads as 0. With n == 1 the word is singular, so 1 prints "Exported 1
          // preset" and 3 prints "Exported 3 presets".
          const int n = data.value("count", 0);
          return std::string(verb) + " " + std::to_string(n) + (n == 1 ? " preset" : " presets");
        });
      };
    });
  };
  fileCommand("export", "Write every preset into a JSON file", "ExportPresets", "Exported");
  fileCommand("import", "Read presets from a JSON file that export wrote (all or none)",
              "ImportPresets", "Imported");
}

}  // namespace transmuto::cli
