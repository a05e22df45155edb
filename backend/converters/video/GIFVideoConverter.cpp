/*
 * Hands every call except the pair list to one shared UniversalVideoConverter, so GIF to MP4 and
 * back get the same options, validation and FFmpeg arguments as in that converter.
 */
#include "backend/converters/video/GIFVideoConverter.h"

#include "backend/converters/video/UniversalVideoConverter.h"

namespace transmuto {

namespace {

// The converter that does the work; stateless like this one.
const UniversalVideoConverter& universal() {
  // A function-local static is built on first use and then shared by all calls; C++ makes its
  // initialization thread-safe.
  static const UniversalVideoConverter converter;
  return converter;
}

}  // namespace

std::vector<std::string> GIFVideoConverter::GetSupportedFormats() const {
  // Only these two pairs are offered, although the delegate accepts many more.
  return {"gif->mp4", "mp4->gif"};
}

std::vector<ConversionOption> GIFVideoConverter::GetOptions(const std::string& from,
                                                            const std::string& to) const {
  return universal().GetOptions(from, to);
}

Error GIFVideoConverter::Validate(const std::string& input, const std::string& target) const {
  return universal().Validate(input, target);
}

Error GIFVideoConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string& target,
                                 const Options& options, const ProgressCallback& progress) const {
  return universal().Convert(ctx, input, output, target, options, progress);
}

}  // namespace transmuto
