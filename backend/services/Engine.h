#pragma once

#include <memory>

#include "backend/services/AppService.h"
#include "backend/services/Bridge.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The start-up both front ends share, in a fixed order: converter registration, the log, the
// database, the outside-tool probe, then the application service. Destroying the engine cancels
// running tasks, waits for their workers and closes the database.
class Engine {
 public:
  // A failure is fatal to the caller; its text is the whole line to print after the time
  // ("Failed to initialize logger:<error>" or "Failed to initialize database:<error>").
  static ErrorOr<std::shared_ptr<Engine>> Start();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  AppService& app() { return *app_; }
  Bridge& bridge() { return *bridge_; }

 private:
  Engine() = default;
  std::unique_ptr<AppService> app_;
  std::unique_ptr<Bridge> bridge_;
};

// Writes "<date> <time> <line>" to standard error, as fatal start-up lines are written.
void PrintFatal(const std::string& line);

}  // namespace transmuto
