/*
 * SetUp opens the database in the temporary folder. StartApp builds the service over the registry,
 * starts it on a fresh RecordingShell and then wraps it in a bridge. TearDown drops the bridge
 * before shutting the service down, so nothing can reach a stopped service through it.
 */
#include "tests/support/EngineFixture.h"

#include "tests/support/Matchers.h"

namespace transmuto::testing {

void EngineFixture::SetUp() { ASSERT_TRUE(IsOk(db_.Open(dir_.File("data.db")))); }

void EngineFixture::TearDown() {
  bridge_.reset();
  if (app_) app_->Shutdown();
  app_.reset();
}

void EngineFixture::StartApp(ConversionLimits limits) {
  app_ = std::make_unique<AppService>(db_, registry_, limits);
  shell_ = std::make_shared<RecordingShell>();
  app_->Startup(shell_);
  bridge_ = std::make_unique<Bridge>(*app_);
}

}  // namespace transmuto::testing
