#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "backend/converters/Registry.h"
#include "backend/services/AppService.h"
#include "backend/services/Bridge.h"
#include "backend/utils/Database.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/TempDir.h"

namespace transmuto::testing {

// An engine in a temporary folder: its own database file, an empty registry that the test fills,
// and an application service started on a recording shell. Tests register their converters in
// SetUp (or before StartApp) and call StartApp once.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the application service (and the bridge over it) and starts it on shell_.
  void StartApp(ConversionLimits limits = {});

  TempDir dir_;
  Database db_;
  Registry registry_;
  std::unique_ptr<AppService> app_;
  std::shared_ptr<RecordingShell> shell_;
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace transmuto::testing
