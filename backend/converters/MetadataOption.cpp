/*
 * Describes the "metadata" select option and maps the value a request chose to a MetadataMode.
 */
#include "backend/converters/MetadataOption.h"

namespace transmuto {

ConversionOption MetadataOption() {
  ConversionOption o = MakeOption("metadata", "select", "metadata", "keep");
  for (const char* v : {"keep", "removeLocation", "removeAll"}) {
    // Each choice's label key is "metadata." plus its value, e.g. "metadata.removeLocation".
    o.options.push_back(SelectOption{v, std::string("metadata.") + v});
  }
  return o;
}

MetadataMode MetadataModeFrom(const Options& options) {
  const std::string value = OptionString(options, "metadata", "keep");
  if (value == "removeLocation") return MetadataMode::kRemoveLocation;
  if (value == "removeAll") return MetadataMode::kRemoveAll;
  // Any other text, e.g. "KEEP" or "strip", ends here as keep.
  return MetadataMode::kKeep;
}

}  // namespace transmuto
