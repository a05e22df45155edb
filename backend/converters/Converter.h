#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/models/ConversionOption.h"
#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Reports progress on the current file: a whole percentage and a message.
using ProgressCallback = std::function<void(int percent, const std::string& message)>;

// Option values keyed by option key: a JSON object, or null when the request had none.
using Options = nlohmann::json;

// The contract every converter implements. Converters are stateless: one instance serves any
// number of files at once from any thread.
class Converter {
 public:
  virtual ~Converter() = default;

  // Converts `input` into `output` (the full path of the file to write) in `target` format.
  // Stops and returns ctx's error when ctx ends. `progress` may be called from this thread.
  virtual Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                        const std::string& target, const Options& options,
                        const ProgressCallback& progress) const = 0;
  virtual std::string GetCategory() const = 0;
  virtual std::string GetIcon() const = 0;
  // The options offered for the pair; may be empty.
  virtual std::vector<ConversionOption> GetOptions(const std::string& from,
                                                   const std::string& to) const = 0;
  // The pair keys ("from->to") served, in registration order.
  virtual std::vector<std::string> GetSupportedFormats() const = 0;
  // Checks the input before Convert.
  virtual Error Validate(const std::string& input, const std::string& target) const = 0;

  // The time one file may take. Zero means the configured default (300 s); converters that run
  // an outside program declare the longer limit of their runner.
  virtual std::chrono::seconds TimeLimit() const { return std::chrono::seconds(0); }

  // The outside program the pair runs ("ffmpeg" or "calibre", as the tool status names them);
  // empty when the pair converts in process. The page tells the user about a missing tool by it.
  virtual std::string RequiredTool(const std::string& /*from*/, const std::string& /*to*/) const {
    return {};
  }
};

// Name, category and icon, shared by every converter.
class BaseConverter : public Converter {
 public:
  BaseConverter(std::string name, std::string category, std::string icon)
      : name_(std::move(name)), category_(std::move(category)), icon_(std::move(icon)) {}

  const std::string& GetName() const { return name_; }
  std::string GetCategory() const override { return category_; }
  std::string GetIcon() const override { return icon_; }

 private:
  std::string name_;
  std::string category_;
  std::string icon_;
};

// An option descriptor under the usual keys: "option.<name>.label" and "option.<name>.desc".
ConversionOption MakeOption(std::string key, std::string type, const std::string& name,
                            nlohmann::ordered_json default_value);

// Option readers: a value is used only when it has the expected JSON type, otherwise the
// converter's default applies.
std::string OptionString(const Options& options, const std::string& key, const std::string& def);
bool OptionBool(const Options& options, const std::string& key, bool def);
// Numbers are accepted as integers or as floats with the fraction dropped.
long long OptionInt(const Options& options, const std::string& key, long long def);

}  // namespace transmuto
