/*
 * Turns an SVG file into a raster image file. GetOptions offers a width, a height and a background
 * colour. Convert first checks the context, then builds an SvgRenderRequest from those options and
 * has RenderSvg produce an RGBA canvas. It then branches on the target: PNG goes through writePng,
 * ICO goes to WriteIcon, and every other format goes to SaveImage.
 */
#include "backend/converters/image/SvgRasterConverter.h"

#include <fmt/format.h>

#include "backend/converters/image/IcoFile.h"
#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/ImageFiles.h"
#include "backend/converters/image/SvgRenderer.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// An integer option from 0 to kMaxResizeSide, with 0 as its default. A side left at 0 (or any
// value up to 0) counts as not given, so the renderer works it out from the drawing's aspect ratio
// or view box.
ConversionOption sizeOption(const std::string& key) {
  ConversionOption o = MakeOption(key, "int", key, 0);
  o.min = 0;
  o.max = kMaxResizeSide;
  return o;
}

// The whole PNG is encoded in memory before anything is appended to the file. A failure to open
// the file is wrapped with createWhat. Failures to encode, append or close are all wrapped with
// encodeWhat.
Error writePng(const Image& canvas, const std::string& path, const char* createWhat,
               const char* encodeWhat) {
  OutputFile file;
  if (Error err = file.Open(path)) return Error::Wrap(createWhat, err);
  auto png = EncodePng(canvas);
  if (!png.ok()) return Error::Wrap(encodeWhat, png.error());
  if (Error err = file.Append(*png)) return Error::Wrap(encodeWhat, err);
  if (Error err = file.Close()) return Error::Wrap(encodeWhat, err);
  return {};
}

}  // namespace

std::vector<ConversionOption> SvgRasterConverter::GetOptions(const std::string&,
                                                             const std::string&) const {
  ConversionOption bg = MakeOption("backgroundColor", "select", "backgroundColor", "transparent");
  // Each choice's label key is "color." followed by its value, for example "color.white".
  for (const char* v : {"transparent", "white", "black"}) {
    bg.options.push_back(SelectOption{v, std::string("color.") + v});
  }
  return {sizeOption("width"), sizeOption("height"), bg};
}

Error SvgRasterConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error SvgRasterConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                  const std::string& output, const std::string& target,
                                  const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading SVG file");
  SvgRenderRequest request;
  request.path = input;
  request.width = OptionInt(options, "width", 0);
  request.height = OptionInt(options, "height", 0);
  // Only the upper bound is checked here. A zero or negative size passes through and SvgOutputSize
  // treats it as not given.
  if (request.width > kMaxResizeSide || request.height > kMaxResizeSide) {
    return Error::Make(
        fmt::format("failed to render SVG: width and height must be at most {}", kMaxResizeSide));
  }
  const std::string bg = OptionString(options, "backgroundColor", "transparent");
  // Any value other than "white" or "black", including an unknown one, falls back to a transparent
  // background.
  request.background = bg == "white"   ? SvgBackground::White
                       : bg == "black" ? SvgBackground::Black
                                       : SvgBackground::Transparent;
  // Both progress steps are reported together, once the child has sent the output size and the
  // canvas has been allocated.
  auto canvas = RenderSvg(ctx, request, [&] {
    progress(30, "Preparing conversion");
    progress(50, "Rendering SVG");
  });
  if (!canvas.ok()) return canvas.error();

  if (target == "png") {
    progress(80, "Saving PNG");
    if (Error err = EnsureDir(output)) return err;
    if (Error err =
            writePng(*canvas, output, "failed to create output file", "failed to encode PNG")) {
      return err;
    }
    progress(100, "Conversion completed");
    return {};
  }
  progress(70, "Converting to " + target);
  // ICO output is handed to WriteIcon, along with the icon sizes read from the options and the
  // progress callback.
  if (target == "ico") return WriteIcon(*canvas, IconSizes(options), output, progress);
  if (Error err = EnsureDir(output)) return err;
  if (Error err = SaveImage(*canvas, output, target, 90)) {
    return Error::Wrap(fmt::format("failed to convert to {}", target), err);
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
