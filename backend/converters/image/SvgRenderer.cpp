#include "backend/converters/image/SvgRenderer.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/utils/ChildProcess.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

namespace {

// The child process is this same executable started with this variable set; each program's
// main() hands over to RunSvgRendererIfChild first thing.
constexpr const char* kChildVariable = "TRANSMUTO_SVG_RENDER_CHILD";
constexpr int kExitReadError = 2;
constexpr int kExitRenderError = 3;
// Cairo's image surfaces stop at this many pixels a side.
constexpr int kMaxCanvasSide = 32767;

[[noreturn]] void childFail(int code, const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  ::_exit(code);
}

bool writeAll(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(1, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

double plainLength(gboolean has, const RsvgLength& length) {
  return has && length.unit == RSVG_UNIT_PX && length.length > 0 ? length.length : 0;
}

// argv: [name, path, width, height, background]
[[noreturn]] void childMain(int argc, char** argv) {
  if (argc < 5) childFail(kExitRenderError, "bad renderer arguments");
  const std::string path = argv[1];
  const long long reqW = std::atoll(argv[2]), reqH = std::atoll(argv[3]);
  const std::string background = argv[4];
  auto data = ReadWholeFile(path);
  if (!data.ok()) childFail(kExitReadError, data.error().text());
  GError* gerr = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data->data()), data->size(), &gerr);
  if (handle == nullptr) {
    childFail(kExitReadError, gerr != nullptr ? gerr->message : "cannot parse the document");
  }
  gboolean hasW = FALSE, hasH = FALSE, hasVb = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle vb{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
  double x = 0, y = 0, w = 0, h = 0;
  if (hasVb) x = vb.x, y = vb.y, w = vb.width, h = vb.height;
  if (w <= 0) w = plainLength(hasW, lw);
  if (h <= 0) h = plainLength(hasH, lh);
  auto size = SvgOutputSize(w, h, reqW, reqH);
  if (!size.ok()) childFail(kExitRenderError, size.error().text());
  const auto [outW, outH] = *size;
  const std::string header = fmt::format("SIZE {} {}\n", outW, outH);
  if (!writeAll(header.data(), header.size())) ::_exit(kExitRenderError);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outW, outH);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    childFail(kExitRenderError, "cannot allocate the canvas");
  }
  cairo_t* cr = cairo_create(surface);
  if (background == "white" || background == "black") {
    const double v = background == "white" ? 1.0 : 0.0;
    cairo_set_source_rgba(cr, v, v, v, 1.0);
    cairo_paint(cr);
  }
  // The view box fills the canvas: each axis is scaled on its own.
  if (w > 0 && h > 0) {
    cairo_scale(cr, outW / w, outH / h);
    cairo_translate(cr, -x, -y);
  }
  const RsvgRectangle viewport{x, y, w > 0 ? w : outW, h > 0 ? h : outH};
  if (!rsvg_handle_render_document(handle, cr, &viewport, &gerr)) {
    childFail(kExitRenderError, std::string("failed to render SVG: ") +
                                    (gerr != nullptr ? gerr->message : "unknown error"));
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(outW) * 4);
  for (int yy = 0; yy < outH; ++yy) {
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(yy) * stride);
    for (int xx = 0; xx < outW; ++xx) {
      const std::uint32_t p = src[xx];
      const unsigned a = p >> 24;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (a != 0 && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      std::uint8_t* d = row.data() + static_cast<std::size_t>(xx) * 4;
      d[0] = static_cast<std::uint8_t>(r), d[1] = static_cast<std::uint8_t>(g);
      d[2] = static_cast<std::uint8_t>(b), d[3] = static_cast<std::uint8_t>(a);
    }
    if (!writeAll(row.data(), row.size())) ::_exit(kExitRenderError);
  }
  ::_exit(0);
}

}  // namespace

void RunSvgRendererIfChild(int argc, char** argv) {
  const char* v = std::getenv(kChildVariable);
  if (v != nullptr && std::strcmp(v, "1") == 0) childMain(argc, argv);
}

ErrorOr<std::pair<int, int>> SvgOutputSize(double w, double h, long long width, long long height) {
  double W = width > 0 ? static_cast<double>(width) : std::trunc(w);
  double H = height > 0 ? static_cast<double>(height) : std::trunc(h);
  if (w > 0 && h > 0) {
    if (width > 0 && height <= 0) H = std::trunc(W * (h / w));
    if (height > 0 && width <= 0) W = std::trunc(H * (w / h));
  }
  if (W <= 0) W = 800;
  if (H <= 0) {
    if (w <= 0 || h <= 0) {
      return Error::Make(
          "failed to render SVG: the drawing has no size (no viewBox, width or height); set the "
          "width and height options");
    }
    H = std::trunc(W * (h / w));
  }
  W = std::max(W, 1.0), H = std::max(H, 1.0);
  if (W > kMaxCanvasSide || H > kMaxCanvasSide || W * H > static_cast<double>(kMaxImagePixels)) {
    return Error::Make(fmt::format("failed to render SVG: output size {}x{} is too large", W, H));
  }
  return std::pair<int, int>{static_cast<int>(W), static_cast<int>(H)};
}

ErrorOr<Image> RenderSvg(const ContextPtr& ctx, const SvgRenderRequest& request,
                         const std::function<void()>& onParsed) {
  const std::string self = SelfExecutablePath();
  if (self.empty()) return Error::Make("failed to render SVG: cannot find the program's own path");
  const char* bg = request.background == SvgBackground::White   ? "white"
                   : request.background == SvgBackground::Black ? "black"
                                                                : "transparent";
  std::string header;
  bool sized = false;
  Image image;
  std::size_t filled = 0;
  auto consume = [&](std::string_view chunk) -> Error {
    if (!sized) {
      header.append(chunk);
      const auto nl = header.find('\n');
      if (nl == std::string::npos) {
        return header.size() > 64 ? Error::Make("failed to render SVG: bad renderer output")
                                  : Error{};
      }
      int w = 0, h = 0;
      if (std::sscanf(header.c_str(), "SIZE %d %d", &w, &h) != 2) {
        return Error::Make("failed to render SVG: bad renderer output");
      }
      auto allocated = AllocateImage(w, h, PixelKind::Rgba);
      if (!allocated.ok()) return Error::Wrap("failed to render SVG", allocated.error());
      image = std::move(*allocated);
      sized = true;
      onParsed();
      chunk = std::string_view(header).substr(nl + 1);
      if (chunk.size() > image.SizeBytes())
        return Error::Make("failed to render SVG: bad renderer output");
      std::memcpy(image.pixels.get(), chunk.data(), chunk.size());
      filled = chunk.size();
      return {};
    }
    if (filled + chunk.size() > image.SizeBytes()) {
      return Error::Make("failed to render SVG: bad renderer output");
    }
    std::memcpy(image.pixels.get() + filled, chunk.data(), chunk.size());
    filled += chunk.size();
    return {};
  };
  auto outcome =
      RunChildProcess(ctx, self,
                      {"transmuto-svg-render", request.path, std::to_string(request.width),
                       std::to_string(request.height), bg},
                      {std::string(kChildVariable) + "=1"}, consume);
  if (!outcome.ok()) return outcome.error();
  std::string text = outcome->errorText;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (outcome->exitCode == kExitReadError) {
    return Error::Wrap("failed to read SVG", Error::Make(text.empty() ? "unreadable file" : text));
  }
  if (outcome->exitCode != 0) {
    if (!text.empty()) return Error::Make(text);
    return Error::Make(
        fmt::format("failed to render SVG: the renderer stopped (exit {})", outcome->exitCode));
  }
  if (!sized || filled != image.SizeBytes()) {
    return Error::Make("failed to render SVG: the renderer's output was cut short");
  }
  return image;
}

}  // namespace transmuto
