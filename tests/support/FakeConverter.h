/*
 * A converter for tests whose supported pairs are fixed at construction. Its option list, time
 * limit and the two hook functions are public fields that a test sets before registering the
 * converter. Convert and lastOptions share mu_ over last_options_, and convert_calls is atomic, so
 * a test thread can read both while conversions run on worker threads.
 */
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backend/converters/Converter.h"

namespace transmuto::testing {

// A converter whose pairs, options and behaviour a test chooses. By default it writes the text
// "converted" to the output path.
class FakeConverter : public BaseConverter {
 public:
  using ConvertFn = std::function<Error(const ContextPtr&, const std::string& in,
                                        const std::string& out, const ProgressCallback&)>;

  FakeConverter(std::string name, std::vector<std::string> pairs, std::string category = "data",
                std::string icon = "mdi-test")
      : BaseConverter(std::move(name), std::move(category), std::move(icon)),
        pairs_(std::move(pairs)) {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string&, const std::string&) const override {
    return options_;
  }
  std::vector<std::string> GetSupportedFormats() const override { return pairs_; }
  Error Validate(const std::string& input, const std::string& target) const override;
  std::chrono::seconds TimeLimit() const override { return time_limit_; }

  // When set, this replaces the whole default body of Convert, including the check for a cancelled
  // context.
  ConvertFn convert_fn;
  std::function<Error(const std::string&)> validate_fn;
  std::vector<ConversionOption> options_;
  // Returned unchanged by TimeLimit; zero unless a test sets it.
  std::chrono::seconds time_limit_{0};
  // Mutable because Convert is const; atomic because calls may overlap.
  mutable std::atomic<int> convert_calls{0};
  // The options of the latest call.
  Options lastOptions() const {
    std::lock_guard lock(mu_);
    return last_options_;
  }

 private:
  std::vector<std::string> pairs_;
  mutable std::mutex mu_;
  mutable Options last_options_;
};

}  // namespace transmuto::testing
