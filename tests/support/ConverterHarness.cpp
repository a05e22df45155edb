/*
 * Runs one Convert call on the caller's thread and collects its error and every progress report in
 * order. A null context becomes Context::Background(). A local mutex guards the progress list so
 * that reports made from several threads don't race on the vector.
 */
#include "tests/support/ConverterHarness.h"

#include <mutex>

namespace transmuto::testing {

ConvertRun RunConvert(const Converter& converter, const std::string& input,
                      const std::string& output, const std::string& target, const Options& options,
                      ContextPtr ctx) {
  ConvertRun run;
  std::mutex mu;
  if (!ctx) ctx = Context::Background();
  run.error = converter.Convert(ctx, input, output, target, options,
                                [&](int percent, const std::string& message) {
                                  std::lock_guard lock(mu);
                                  run.progress.emplace_back(percent, message);
                                });
  return run;
}

}  // namespace transmuto::testing
