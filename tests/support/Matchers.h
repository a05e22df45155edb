#pragma once

#include <gtest/gtest.h>

#include "backend/utils/Error.h"

namespace transmuto::testing {

// ASSERT_TRUE(IsOk(x)) for an Error or an ErrorOr: on failure the message shows the error's text
// instead of "false".
inline ::testing::AssertionResult IsOk(const Error& err) {
  if (err.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << err.text();
}
template <typename T>
::testing::AssertionResult IsOk(const ErrorOr<T>& value) {
  return IsOk(value.error());
}

}  // namespace transmuto::testing
