/*
 * Rasterises SVG drawings in a child process that runs this same executable. RenderSvg starts the
 * child with an environment variable set and passes the path, requested size, background and
 * library name as arguments. childMain loads librsvg at run time, works out the output size and
 * caps its own address space. It then writes a "SIZE w h\n" line to stdout, followed by
 * un-premultiplied RGBA rows. On the parent side, the consume callback parses that line, allocates
 * the image and copies the pixel bytes in as they arrive. Each failure comes back as an exit code,
 * with its message on stderr.
 */
#include "backend/converters/image/SvgRenderer.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "backend/converters/image/RsvgLibrary.h"
#include "backend/utils/ChildProcess.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

namespace {

// The child process is this same executable started with this variable set; each program's
// main() hands over to RunSvgRendererIfChild first thing.
constexpr const char* kChildVariable = "TRANSMUTO_SVG_RENDER_CHILD";
// The exit codes below tell the parent which kind of failure the child's stderr text describes; 0
// means success.
constexpr int kExitReadError = 2;
constexpr int kExitRenderError = 3;
constexpr int kExitOutOfMemory = 4;
constexpr int kExitNoLibrary = 5;
// Cairo's image surfaces stop at this many pixels a side.
constexpr int kMaxCanvasSide = 32767;

// stderr is flushed by hand because _exit skips the flushing of stdio buffers.
[[noreturn]] void childFail(int code, const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  ::_exit(code);
}

// Writes to stdout (fd 1), looping over partial writes and retrying on EINTR. It returns false on
// an error or a zero-byte write.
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

// The renderer may grow its address space by this much over what the program itself maps, plus
// kCanvasesAllowed canvases of the output size: room for any real drawing with its layers and
// filters, but not for one whose nested groups or references multiply without end.
constexpr std::uint64_t kRendererFloorBytes = 1ull << 30;
// For example, a 1000x1000 output has a 4,000,000-byte canvas, so the child may map 32,000,000
// bytes beyond the floor.
constexpr std::uint64_t kCanvasesAllowed = 8;

// A case-sensitive substring search; any one of these phrases marks the message as an allocation
// failure.
bool looksLikeOutOfMemory(std::string_view text) {
  for (std::string_view needle :
       {"memory allocation", "failed to allocate", "out of memory", "Out of memory",
        "Cannot allocate memory", "NO_MEMORY", "NoMemory"}) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Caps the child's address space (RLIMIT_AS): what it maps now, plus the floor, plus room for
// kCanvasesAllowed canvases of outW x outH. Allocations past it fail, which the renderer reports
// (or dies of), and the parent turns into a clear error.
void limitAddressSpace(int outW, int outH) {
  // Fewer malloc arenas: each reserves 64 MiB of address space per thread.
  mallopt(M_ARENA_MAX, 2);
  // The first field of statm is the total program size in pages. If the file cannot be read,
  // mapped stays 0 and the limit is just the floor plus the canvases.
  std::uint64_t mapped = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(f, "%llu", &pages) == 1) {
      mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
    std::fclose(f);
  }
  // 4 bytes per ARGB32 pixel. The arithmetic is 64-bit so that the largest allowed canvas cannot
  // overflow.
  const std::uint64_t canvas =
      std::uint64_t{4} * static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH);
  rlimit limit{};
  // Both the soft and hard limits are set, so the child cannot raise the cap again.
  limit.rlim_cur = limit.rlim_max = mapped + kRendererFloorBytes + kCanvasesAllowed * canvas;
  ::setrlimit(RLIMIT_AS, &limit);
}

// Only a positive length in px counts; any other unit yields 0, which means the side is unknown.
double plainLength(gboolean has, const RsvgLength& length) {
  return has && length.unit == RSVG_UNIT_PX && length.length > 0 ? length.length : 0;
}

// argv: [name, path, width, height, background, library]
[[noreturn]] void childMain(int argc, char** argv) {
  if (argc < 6) childFail(kExitRenderError, "bad renderer arguments");
  const auto loaded = LoadRsvgLibrary(argv[5]);
  if (!loaded.ok()) childFail(kExitNoLibrary, loaded.error().text());
  const RsvgLibrary& lib = *loaded;
  const std::string path = argv[1];
  // atoll yields 0 for text it cannot parse, and 0 means the size is taken from the drawing.
  const long long reqW = std::atoll(argv[2]), reqH = std::atoll(argv[3]);
  const std::string background = argv[4];
  auto data = ReadWholeFile(path);
  if (!data.ok()) childFail(kExitReadError, data.error().text());
  GError* gerr = nullptr;
  RsvgHandle* handle =
      lib.new_from_data(reinterpret_cast<const guint8*>(data->data()), data->size(), &gerr);
  if (handle == nullptr) {
    childFail(kExitReadError, gerr != nullptr ? gerr->message : "cannot parse the document");
  }
  gboolean hasW = FALSE, hasH = FALSE, hasVb = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle vb{};
  lib.get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
  double x = 0, y = 0, w = 0, h = 0;
  // The view box wins. The width and height attributes only fill in a side the view box leaves at
  // 0 or below.
  if (hasVb) x = vb.x, y = vb.y, w = vb.width, h = vb.height;
  if (w <= 0) w = plainLength(hasW, lw);
  if (h <= 0) h = plainLength(hasH, lh);
  auto size = SvgOutputSize(w, h, reqW, reqH);
  if (!size.ok()) childFail(kExitRenderError, size.error().text());
  const auto [outW, outH] = *size;
  // The cap is set only after the library has loaded and the file has been read and parsed, so
  // their memory is part of what is already mapped.
  limitAddressSpace(outW, outH);
  // The size line goes out before the canvas is allocated, so the parent can allocate its image
  // and report progress early.
  const std::string header = fmt::format("SIZE {} {}\n", outW, outH);
  if (!writeAll(header.data(), header.size())) ::_exit(kExitRenderError);

  // A failed surface is reported through its status rather than by a null pointer, so the status
  // must be checked.
  cairo_surface_t* surface = lib.image_surface_create(CAIRO_FORMAT_ARGB32, outW, outH);
  if (lib.surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    childFail(kExitOutOfMemory, "cannot allocate the canvas");
  }
  cairo_t* cr = lib.create(surface);
  // With a transparent background nothing is painted, and the new image surface stays cleared.
  if (background == "white" || background == "black") {
    const double v = background == "white" ? 1.0 : 0.0;
    lib.set_source_rgba(cr, v, v, v, 1.0);
    lib.paint(cr);
  }
  // The view box fills the canvas: each axis is scaled on its own.
  if (w > 0 && h > 0) {
    // Each axis is scaled separately: a 100x50 view box drawn at 200x200 is scaled by 2 across and
    // 4 down.
    lib.scale(cr, outW / w, outH / h);
    lib.translate(cr, -x, -y);
  }
  // Without a view box size, the viewport is the canvas size in user units.
  const RsvgRectangle viewport{x, y, w > 0 ? w : outW, h > 0 ? h : outH};
  if (!lib.render_document(handle, cr, &viewport, &gerr)) {
    const std::string reason = gerr != nullptr ? gerr->message : "unknown error";
    // An out-of-memory failure is recognised either from cairo's status or from the wording of the
    // error message.
    if (lib.status(cr) == CAIRO_STATUS_NO_MEMORY || looksLikeOutOfMemory(reason)) {
      childFail(kExitOutOfMemory, reason);
    }
    childFail(kExitRenderError, "failed to render SVG: " + reason);
  }
  if (lib.status(cr) == CAIRO_STATUS_NO_MEMORY) childFail(kExitOutOfMemory, "out of memory");
  // The context is destroyed and the surface flushed before the pixels are read, so that all
  // drawing has reached the buffer.
  lib.destroy(cr);
  lib.surface_flush(surface);
  const unsigned char* pixels = lib.image_surface_get_data(surface);
  const int stride = lib.image_surface_get_stride(surface);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(outW) * 4);
  for (int yy = 0; yy < outH; ++yy) {
    // The stride may be larger than outW*4, so each row is addressed through the stride.
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(yy) * stride);
    for (int xx = 0; xx < outW; ++xx) {
      const std::uint32_t p = src[xx];
      // Each pixel is a native-endian ARGB word with premultiplied colour. Dividing by alpha with
      // rounding undoes that: r=64 with a=128 gives (16320+64)/128 = 128. The min keeps a colour
      // larger than its alpha within 255.
      const unsigned a = p >> 24;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // With a=0 the stored zeros are kept, and with a=255 the colour is already plain.
      if (a != 0 && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      // Bytes are written in R, G, B, A order, the layout of PixelKind::Rgba.
      std::uint8_t* d = row.data() + static_cast<std::size_t>(xx) * 4;
      d[0] = static_cast<std::uint8_t>(r), d[1] = static_cast<std::uint8_t>(g);
      d[2] = static_cast<std::uint8_t>(b), d[3] = static_cast<std::uint8_t>(a);
    }
    if (!writeAll(row.data(), row.size())) ::_exit(kExitRenderError);
  }
  ::_exit(0);
}

// The function-local statics are built on first use, so the override can be set from any thread
// before or after startup.
std::mutex& libraryMutex() {
  static std::mutex m;
  return m;
}

std::string& libraryOverride() {
  static std::string name;
  return name;
}

// An empty override means the soname the program was built against.
std::string libraryToOpen() {
  std::lock_guard lock(libraryMutex());
  return libraryOverride().empty() ? std::string(RsvgLibraryName()) : libraryOverride();
}

}  // namespace

void SetSvgRendererLibraryForTest(std::string name) {
  std::lock_guard lock(libraryMutex());
  libraryOverride() = std::move(name);
}

void RunSvgRendererIfChild(int argc, char** argv) {
  const char* v = std::getenv(kChildVariable);
  // Only the value exactly "1" makes this process the renderer.
  if (v != nullptr && std::strcmp(v, "1") == 0) childMain(argc, argv);
}

// Example: with a 200x100 view box and width 400 requested, W=400 and H=trunc(400*0.5)=200. With
// neither a view box nor width and height attributes, W defaults to 800 and the call fails because
// no height can be worked out.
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
    // A view box with only a width gets its height from the width: for w=0 the default W=800 is
    // used, but then the check above has already failed.
    H = std::trunc(W * (h / w));
  }
  // A side that truncates to 0 becomes 1: a 1000x1 drawing at width 10 gives H=trunc(0.01)=0,
  // which becomes 1.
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
  // The size line is buffered until its newline arrives. More than 64 bytes without a newline is
  // rejected.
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
      // Whatever follows the newline in the buffer is the first pixel data. header is not changed
      // after this point, so the view over it stays valid.
      chunk = std::string_view(header).substr(nl + 1);
      if (chunk.size() > image.SizeBytes())
        return Error::Make("failed to render SVG: bad renderer output");
      std::memcpy(image.pixels.get(), chunk.data(), chunk.size());
      filled = chunk.size();
      return {};
    }
    // Rejects more bytes than the image holds, before any copy past its end.
    if (filled + chunk.size() > image.SizeBytes()) {
      return Error::Make("failed to render SVG: bad renderer output");
    }
    std::memcpy(image.pixels.get() + filled, chunk.data(), chunk.size());
    filled += chunk.size();
    return {};
  };
  // The arguments follow childMain's argv layout, with "transmuto-svg-render" as argv[0].
  auto outcome =
      RunChildProcess(ctx, self,
                      {"transmuto-svg-render", request.path, std::to_string(request.width),
                       std::to_string(request.height), bg, libraryToOpen()},
                      {std::string(kChildVariable) + "=1"}, consume);
  if (!outcome.ok()) return outcome.error();
  std::string text = outcome->errorText;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (outcome->exitCode == kExitNoLibrary) {
    return Error::Wrap("failed to render SVG", Error::Make(text));
  }
  // The address-space limit shows as a renderer that reports (or dies of) a failed allocation.
  if (outcome->exitCode == kExitOutOfMemory ||
      (outcome->exitCode != 0 && outcome->exitCode != kExitReadError &&
       looksLikeOutOfMemory(text))) {
    // If the size line never arrived, no image size is known to name in the message.
    if (!sized) {
      return Error::Make("failed to render SVG: the drawing needs more memory than allowed");
    }
    return Error::Make(
        fmt::format("failed to render SVG: the drawing needs more memory than a {}x{} image may "
                    "use",
                    image.width, image.height));
  }
  if (outcome->exitCode == kExitReadError) {
    return Error::Wrap("failed to read SVG", Error::Make(text.empty() ? "unreadable file" : text));
  }
  if (outcome->exitCode != 0) {
    if (!text.empty()) return Error::Make(text);
    return Error::Make(
        fmt::format("failed to render SVG: the renderer stopped (exit {})", outcome->exitCode));
  }
  // Exit 0 with fewer bytes than width*height*4 still fails.
  if (!sized || filled != image.SizeBytes()) {
    return Error::Make("failed to render SVG: the renderer's output was cut short");
  }
  return image;
}

}  // namespace transmuto
