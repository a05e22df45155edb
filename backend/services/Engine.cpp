#include "backend/services/Engine.h"

#include <iostream>
#include <mutex>

#include "backend/config/Config.h"
#include "backend/converters/Registration.h"
#include "backend/utils/Database.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/Logger.h"

namespace transmuto {

ErrorOr<std::shared_ptr<Engine>> Engine::Start() {
  static std::once_flag registered;
  std::call_once(registered, [] { RegisterBuiltinConverters(DefaultRegistry()); });

  if (Error err = logger::InitLogger()) {
    return Error::Make("Failed to initialize logger:" + err.text());
  }
  if (Error err = InitDatabase()) {
    return Error::Make("Failed to initialize database:" + err.text());
  }
  // Only logs what it finds: a missing tool never stops start-up.
  CheckAllTools();
  const auto& cfg = config::Get().converter;
  std::shared_ptr<Engine> engine(new Engine());
  engine->app_ = std::make_unique<AppService>(
      GlobalDatabase(), DefaultRegistry(),
      ConversionLimits{cfg.max_concurrent, std::chrono::seconds(cfg.timeout)});
  engine->bridge_ = std::make_unique<Bridge>(*engine->app_);
  return engine;
}

Engine::~Engine() {
  bridge_.reset();
  if (app_) app_->Shutdown();
  app_.reset();
  CloseDatabase().Ignore();
}

void PrintFatal(const std::string& line) { std::cerr << logger::TimePrefix() << line << std::endl; }

}  // namespace transmuto
