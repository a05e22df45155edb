/*
 * Builds the engine: the built-in converters are registered once per process, then the log and the
 * database are opened, and only then is the application service created, with limits from the
 * configuration, followed by the optional probe and the bridge over that service. Tear-down runs
 * the other way, so task workers stop before the database closes.
 */
#include "backend/services/Engine.h"

#include <iostream>
#include <mutex>
#include <tuple>

#include "backend/config/Config.h"
#include "backend/config/Paths.h"
#include "backend/converters/Registration.h"
#include "backend/utils/Database.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/Logger.h"

namespace transmuto {

namespace {

// The notice handed to the service when the database was set aside at start; kept_as becomes its
// only parameter.
nlohmann::ordered_json databaseRecoveredNotice(const std::string& kept_as) {
  return {{"key", "notice.databaseRecovered"}, {"params", {{"path", kept_as}}}};
}

}  // namespace

ErrorOr<std::shared_ptr<Engine>> Engine::Start(bool probe_tools) {
  static std::once_flag registered;
  std::call_once(registered, [] { RegisterBuiltinConverters(DefaultRegistry()); });

  logger::SetDebugEnabled(config::Get().app.debug_mode);
  auto log_dir = config::GetLogDir();
  // A missing log directory is reported on the same line as a failed logger.
  Error log_err = log_dir.ok() ? logger::InitLogger(*log_dir + "/app.log") : log_dir.error();
  if (log_err) return Error::Make("Failed to initialize logger:" + log_err.text());
  auto db_path = config::GetDatabasePath();
  std::string kept_as;
  // kept_as stays empty for a sound database, which decides below whether a notice is added.
  Error db_err = db_path.ok() ? InitDatabase(*db_path, &kept_as)
                              : Error::Wrap("failed to get database path", db_path.error());
  if (db_err) return Error::Make("Failed to initialize database:" + db_err.text());
  const auto& cfg = config::Get().converter;
  std::shared_ptr<Engine> engine(new Engine());
  engine->app_ = std::make_unique<AppService>(
      GlobalDatabase(), DefaultRegistry(),
      ConversionLimits{cfg.max_concurrent, std::chrono::seconds(cfg.timeout)});
  if (!kept_as.empty()) engine->app_->AddNotice(databaseRecoveredNotice(kept_as));
  engine->damaged_database_ = kept_as;
  if (probe_tools) engine->StartToolProbe();
  engine->bridge_ = std::make_unique<Bridge>(*engine->app_);
  return engine;
}

// The tool probe only logs what it finds, and asking Calibre for its version takes a second or
// more: it runs beside the program, and a short-lived command line does not wait for it.
void Engine::StartToolProbe() {
  if (probe_.joinable()) return;
  std::tie(probe_ctx_, probe_cancel_) = Context::WithCancel(Context::Background());
  probe_ = std::jthread([ctx = probe_ctx_] { CheckAllTools(ctx); });
}

Engine::~Engine() {
  // Cancel before join, so a slow tool query is cut short rather than waited out.
  if (probe_cancel_) probe_cancel_();
  if (probe_.joinable()) probe_.join();
  // The bridge refers to app_ and goes first; Shutdown then waits for task workers before the
  // database they write history into is closed.
  bridge_.reset();
  if (app_) app_->Shutdown();
  app_.reset();
  CloseDatabase().Ignore();
}

void RunChildModeIfRequested(int argc, char** argv) { RunConverterChildIfRequested(argc, argv); }

void PrintFatal(const std::string& line) { std::cerr << logger::TimePrefix() << line << std::endl; }

}  // namespace transmuto
