/*
 * Convert counts each call and records its options under the lock before doing anything else, so
 * lastOptions and convert_calls also cover calls that a custom convert_fn handles or that stop on
 * a cancelled context. The default path writes "converted" and reports 10, then 100. Validate
 * defers to validate_fn, or else accepts the input.
 */
#include "tests/support/FakeConverter.h"

#include <fstream>

namespace transmuto::testing {

Error FakeConverter::Convert(const ContextPtr& ctx, const std::string& input,
                             const std::string& output, const std::string& /*target*/,
                             const Options& options, const ProgressCallback& progress) const {
  ++convert_calls;
  {
    std::lock_guard lock(mu_);
    last_options_ = options;
  }
  if (convert_fn) return convert_fn(ctx, input, output, progress);
  if (Error err = ctx->Err()) return err;
  progress(10, "start");
  std::ofstream out(output, std::ios::binary);
  out << "converted";
  if (!out) return Error::Make("failed to write output");
  progress(100, "done");
  return {};
}

Error FakeConverter::Validate(const std::string& input, const std::string& /*target*/) const {
  if (validate_fn) return validate_fn(input);
  return {};
}

}  // namespace transmuto::testing
