// transmuto-cli: the command line over the same engine as the window.
#include <CLI/CLI.hpp>
#include <iostream>

#include "backend/services/Engine.h"
#include "cli/Command.h"

using namespace transmuto::cli;

int main(int argc, char** argv) {
  transmuto::RunChildModeIfRequested(argc, argv);
  CLI::App app{
      "Transmuto: convert files between data, image, document, audio, video and ebook "
      "formats.",
      "transmuto-cli"};
  app.set_version_flag("--version", "transmuto-cli " TRANSMUTO_VERSION);
  // Exactly one top-level command is required. fallthrough lets an option a sub-command does not
  // know be matched by its parents.
  app.require_subcommand(1);
  app.fallthrough();

  // The chosen sub-command's callback fills `run`. It stays empty when parsing chose no action,
  // which returns kExitUsage below.
  RunFn run;
  AddCallCommand(app, run);
  AddFormatsCommand(app, run);
  AddOptionsCommand(app, run);
  AddConvertCommand(app, run);
  AddHistoryCommand(app, run);
  AddUpdateCheckCommand(app, run);
  AddToolsCommand(app, run);
  AddPresetsCommand(app, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Other parse errors print their message through app.exit, but the program always returns
    // kExitUsage for them.
    app.exit(e);
    return kExitUsage;
  }
  if (!run) return kExitUsage;
  // An exception thrown by the chosen action is printed and turned into kExitFailed instead of
  // escaping main.
  try {
    return run();
  } catch (const std::exception& e) {
    std::cerr << "transmuto-cli: " << e.what() << "\n";
    return kExitFailed;
  }
}
