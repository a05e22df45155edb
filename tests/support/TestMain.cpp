// The main() of the back-end test program. The SVG converter starts this same executable as its
// renderer child, so it hands over to the child first, as the real programs do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/services/Engine.h"

int main(int argc, char** argv) {
  transmuto::RunChildModeIfRequested(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
