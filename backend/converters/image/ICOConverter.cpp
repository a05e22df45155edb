/*
 * Converts a raster file to an icon. Convert returns early if the context already holds an error,
 * loads the image using the input's extension as its format, reads the requested sizes from the
 * options and passes both to WriteIcon, which encodes and writes the file.
 */
#include "backend/converters/image/ICOConverter.h"

#include "backend/converters/image/IcoFile.h"
#include "backend/converters/image/ImageFiles.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

std::vector<ConversionOption> ICOConverter::GetOptions(const std::string&,
                                                       const std::string&) const {
  ConversionOption o = MakeOption("sizes", "select", "iconSizes", "multi");
  // Each choice has a label key of iconSize. followed by its value, e.g. iconSize.48; multi, the
  // default, means all six sizes.
  for (const char* v : {"16", "32", "48", "64", "128", "256", "multi"}) {
    o.options.push_back(SelectOption{v, std::string("iconSize.") + v});
  }
  return {o};
}

Error ICOConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error ICOConverter::Convert(const ContextPtr& ctx, const std::string& input,
                            const std::string& output, const std::string&, const Options& options,
                            const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  std::string source = GetFileFormat(input);
  // A .jpg input is loaded under the name jpeg.
  if (source == "jpg") source = "jpeg";
  progress(10, "Loading image");
  progress(20, "Loading source image");
  auto image = LoadImage(input, source);
  if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  progress(40, "Preparing icon sizes");
  const std::vector<int> sizes = IconSizes(options);
  progress(60, "Generating icon images");
  return WriteIcon(*image, sizes, output, progress);
}

}  // namespace transmuto
