#pragma once

#include <memory>
#include <string>
#include <thread>

#include "backend/services/AppService.h"
#include "backend/services/Bridge.h"
#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The start-up both front ends share, in a fixed order: converter registration, the log, the
// database, the outside-tool probe, then the application service. Destroying the engine cancels
// running tasks, waits for their workers and closes the database.
class Engine {
 public:
  // A failure is fatal to the caller; its text is the whole line to print after the time
  // ("Failed to initialize logger:<error>" or "Failed to initialize database:<error>").
  // `probe_tools` starts the background probe of the outside tools, which only logs what it
  // finds; the window wants it, a one-shot command line does not (`transmuto-cli tools` asks on
  // demand), since asking Calibre for its version costs a second of processor time.
  static ErrorOr<std::shared_ptr<Engine>> Start(bool probe_tools = true);
  // Starts that probe later, for a caller that started with `probe_tools` false: the window
  // asks once its page has loaded, so that Calibre's start does not compete with its own for
  // the processor. Only the first call starts it.
  void StartToolProbe();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  AppService& app() { return *app_; }
  // Where a damaged history database was kept aside at this start; empty when it was sound.
  const std::string& damaged_database() const { return damaged_database_; }
  Bridge& bridge() { return *bridge_; }

 private:
  Engine() = default;
  std::unique_ptr<AppService> app_;
  std::unique_ptr<Bridge> bridge_;
  ContextPtr probe_ctx_;
  CancelFunc probe_cancel_;
  std::jthread probe_;  // The start-up probe of the outside tools; ended and joined first.
  std::string damaged_database_;
};

// When this process was started as one of the program's own helper processes (today the SVG
// renderer, which RenderSvg starts from this same executable), runs that helper and exits;
// otherwise returns at once. The first line of every main() that links the engine.
void RunChildModeIfRequested(int argc, char** argv);

// Writes "<date> <time> <line>" to standard error, as fatal start-up lines are written.
void PrintFatal(const std::string& line);

}  // namespace transmuto
