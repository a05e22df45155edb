#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backend/converters/Converter.h"

namespace transmuto::testing {

// The outcome of one Convert call: its error and every progress report, in order.
struct ConvertRun {
  Error error;
  std::vector<std::pair<int, std::string>> progress;
};

// Runs `converter` on one file with a fresh background context.
ConvertRun RunConvert(const Converter& converter, const std::string& input,
                      const std::string& output, const std::string& target,
                      const Options& options = nullptr, ContextPtr ctx = nullptr);

}  // namespace transmuto::testing
