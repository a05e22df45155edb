#pragma once

#include <functional>
#include <string>

#include "backend/converters/image/Image.h"
#include "backend/utils/Context.h"

namespace transmuto {

enum class SvgBackground { Transparent, White, Black };

struct SvgRenderRequest {
  std::string path;
  long long width = 0;   // 0: from the drawing
  long long height = 0;  // 0: from the drawing
  SvgBackground background = SvgBackground::Transparent;
};

// Rasterises an SVG file into an 8-bit RGBA image. The drawing is parsed and painted in a child
// process of this program, so a drawing that takes too long is stopped when `ctx` ends (the
// result is then ctx's error) and a fault in the renderer cannot take the program down.
// `onParsed` is called once the drawing has been read and its size worked out. A file that
// cannot be read or parsed fails "failed to read SVG: <reason>".
ErrorOr<Image> RenderSvg(const ContextPtr& ctx, const SvgRenderRequest& request,
                         const std::function<void()>& onParsed);

// When this process was started by RenderSvg as its renderer child, renders and exits without
// returning; otherwise returns at once. Every program that can convert SVG drawings (the window,
// the command line, the test programs) calls it first thing in main().
void RunSvgRendererIfChild(int argc, char** argv);

// Test seam: the library file the renderer's child opens instead of the librsvg the program was
// built against (empty: that one again), to see how a missing renderer library is reported.
void SetSvgRendererLibraryForTest(std::string name);

// The output size for a view box of w x h and the requested sizes (0 = not given): a given side
// is used as it is; a missing one follows the drawing's aspect ratio; with neither, the view box
// size (800 wide when it has no width). Fails when no height can be worked out.
ErrorOr<std::pair<int, int>> SvgOutputSize(double w, double h, long long width, long long height);

}  // namespace transmuto
