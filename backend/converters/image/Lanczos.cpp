// Resampling is written here rather than taken from libvips: we need exactly a Lanczos-3 kernel
// over whole in-memory images of our own layout, and the row-at-a-time form below keeps no
// intermediate image, which a general pipeline library would hold or stream through tiles.
#include "backend/converters/image/Lanczos.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace transmuto {

namespace {

// The kernel is non-zero only for |x| < 3, so at scale 1 an output sample reads at most 3 source
// samples on each side of its centre.
constexpr double kSupport = 3.0;

// Evaluates 3·sin(πx)·sin(πx/3)/(πx)². For example, x = 0.5 gives 3·1·0.5/2.467 ≈ 0.608, and every
// non-zero integer x gives 0 because sin(πx) vanishes.
double lanczos(double x) {
  x = std::abs(x);
  // Near zero the formula is 0/0, so the limit 1 is returned directly.
  if (x < 1e-9) return 1.0;
  if (x >= kSupport) return 0.0;
  const double px = std::numbers::pi * x;
  return kSupport * std::sin(px) * std::sin(px / kSupport) / (px * px);
}

// For every output index: the first source index it reads and its normalised weights, all
// rows of the table padded to the same tap count.
struct Taps {
  int count = 0;
  std::vector<int> start;
  std::vector<float> weights;  // start.size() * count
};

// When shrinking, the kernel is stretched by the scale so that it also low-passes. For 1000→250:
// scale 4, radius 12, count min(1000, 25) = 25. For 100→300: stretch 1, radius 3, count 7.
Taps buildTaps(int srcSize, int dstSize) {
  const double scale = static_cast<double>(srcSize) / dstSize;
  const double stretch = std::max(scale, 1.0);
  const double radius = kSupport * stretch;
  Taps taps;
  // The cap at srcSize keeps the clamp below from getting a negative upper bound on tiny sources.
  taps.count = std::min(srcSize, static_cast<int>(std::ceil(radius)) * 2 + 1);
  taps.start.resize(static_cast<std::size_t>(dstSize));
  taps.weights.assign(static_cast<std::size_t>(dstSize) * taps.count, 0.0f);
  std::vector<double> w(static_cast<std::size_t>(taps.count));
  for (int i = 0; i < dstSize; ++i) {
    // Maps the output pixel's centre into source coordinates. With scale 4, output 0 lands at
    // 0.5·4 − 0.5 = 1.5.
    const double center = (i + 0.5) * scale - 0.5;
    int first = static_cast<int>(std::floor(center - radius)) + 1;
    // With the window clamped into the source, edges shift the window instead of reading outside
    // the image. For centre 1.5 and radius 12, floor(−10.5)+1 = −10 becomes 0. Taps that fall
    // beyond the radius then get weight 0 from lanczos.
    first = std::clamp(first, 0, srcSize - taps.count);
    double sum = 0;
    for (int k = 0; k < taps.count; ++k) {
      w[static_cast<std::size_t>(k)] = lanczos((first + k - center) / stretch);
      sum += w[static_cast<std::size_t>(k)];
    }
    taps.start[static_cast<std::size_t>(i)] = first;
    float* out = &taps.weights[static_cast<std::size_t>(i) * taps.count];
    for (int k = 0; k < taps.count; ++k) {
      // Dividing by the sum makes each row of weights add up to 1, so flat areas keep their value.
      // A zero sum yields all-zero weights rather than a division by zero.
      out[k] = static_cast<float>(sum != 0 ? w[static_cast<std::size_t>(k)] / sum : 0);
    }
  }
  return taps;
}

// Brings 16-bit samples onto the 8-bit scale: 65535 / 257 = 255.
template <typename Sample>
float sampleValue(Sample s) {
  if constexpr (sizeof(Sample) == 1) {
    return static_cast<float>(s);
  } else {
    return static_cast<float>(s) * (1.0f / 257.0f);
  }
}

std::uint8_t toByte(float v) {
  // Adding 0.5 rounds to nearest. The clamp absorbs the overshoot and negative values that
  // Lanczos's negative lobes produce near edges.
  return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Filters one output row: the source rows are first combined vertically into `line`
// (premultiplied when there is alpha), then the line is filtered horizontally.
template <typename Sample, int channels>
void filterRow(const Image& src, const Taps& xt, const Taps& yt, int y, bool alpha,
               std::vector<float>& line, std::uint8_t* out, int outChannels) {
  const int sw = src.width;
  const std::size_t n = static_cast<std::size_t>(sw) * channels;
  // `line` is reused for every row a worker handles, so it must start at zero.
  std::fill(line.begin(), line.end(), 0.0f);
  const float* wy = &yt.weights[static_cast<std::size_t>(y) * yt.count];
  const int y0 = yt.start[static_cast<std::size_t>(y)];
  for (int k = 0; k < yt.count; ++k) {
    const float wk = wy[k];
    // Zero weights occur where a clamped window reaches past the kernel's radius; skipping them
    // saves whole-row passes.
    if (wk == 0.0f) continue;
    const auto* s = reinterpret_cast<const Sample*>(src.Row(y0 + k));
    float* l = line.data();
    if (!alpha) {
      for (std::size_t i = 0; i < n; ++i) l[i] += wk * sampleValue(s[i]);
    } else {
      const int last = channels - 1;
      for (int x = 0; x < sw; ++x, s += channels, l += channels) {
        const float a = sampleValue(s[last]);
        // Colour is weighted by alpha/255 so that transparent pixels do not bleed their colour
        // into neighbours. Alpha itself accumulates unscaled.
        const float wa = wk * a * (1.0f / 255.0f);
        for (int c = 0; c < last; ++c) l[c] += wa * sampleValue(s[c]);
        l[last] += wk * a;
      }
    }
  }
  const int dw = static_cast<int>(xt.start.size());
  for (int x = 0; x < dw; ++x, out += outChannels) {
    const float* wx = &xt.weights[static_cast<std::size_t>(x) * xt.count];
    const float* l =
        line.data() + static_cast<std::size_t>(xt.start[static_cast<std::size_t>(x)]) * channels;
    float acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < xt.count; ++k, l += channels) {
      for (int c = 0; c < channels; ++c) acc[c] += wx[k] * l[c];
    }
    if (alpha) {
      const int last = channels - 1;
      // Alpha is clamped before unpremultiplying. A zero alpha gives colour 0 instead of a
      // division by zero.
      const float a = std::clamp(acc[last], 0.0f, 255.0f);
      const float unmul = a > 0.0f ? 255.0f / a : 0.0f;
      for (int c = 0; c < last; ++c) acc[c] *= unmul;
      acc[last] = a;
    }
    // Source channel counts 1 and 2 are grey and grey+alpha. The output is RGB or RGBA, so grey is
    // written to all three colour bytes.
    if (channels <= 2) {
      // Grey (and grey+alpha) widen to RGB(A).
      out[0] = out[1] = out[2] = toByte(acc[0]);
      if (outChannels == 4) out[3] = toByte(acc[1]);
    } else {
      for (int c = 0; c < outChannels; ++c) out[c] = toByte(acc[c]);
    }
  }
}

}  // namespace

ErrorOr<Image> ResizeLanczos(const Image& source, int width, int height) {
  if (Error err = CheckImageSize(width, height)) return err;
  const Image* src = &source;
  Image expanded;
  // Palette indices cannot be averaged, so paletted images are filtered as their expanded RGB.
  if (source.kind == PixelKind::Paletted) {
    auto rgb = ToRgb8(source);
    if (!rgb.ok()) return rgb.error();
    expanded = std::move(*rgb);
    src = &expanded;
  }
  const bool alpha = src->HasAlphaChannel();
  const int channels = src->Channels();
  auto out = AllocateImage(width, height, alpha ? PixelKind::Rgba : PixelKind::Rgb);
  if (!out.ok()) return out.error();
  const int outChannels = out->Channels();
  // The tap tables are built once and only read afterwards, so all workers share them.
  const Taps xt = buildTaps(src->width, width);
  const Taps yt = buildTaps(src->height, height);

  using RowFilter = void (*)(const Image&, const Taps&, const Taps&, int, bool, std::vector<float>&,
                             std::uint8_t*, int);
  static constexpr RowFilter filters8[] = {filterRow<std::uint8_t, 1>, filterRow<std::uint8_t, 2>,
                                           filterRow<std::uint8_t, 3>, filterRow<std::uint8_t, 4>};
  static constexpr RowFilter filters16[] = {
      filterRow<std::uint16_t, 1>, filterRow<std::uint16_t, 2>, filterRow<std::uint16_t, 3>,
      filterRow<std::uint16_t, 4>};
  // Selects the instantiation by sample depth and by channel count (1 to 4, at index channels −
  // 1).
  const RowFilter rowFilter = (src->depth == 16 ? filters16 : filters8)[channels - 1];
  std::atomic<int> nextRow{0};
  constexpr int kRowsPerGrab = 8;
  auto work = [&] {
    // Each worker owns its vertical accumulation line; only `nextRow` is shared.
    std::vector<float> line(static_cast<std::size_t>(src->width) * channels);
    for (;;) {
      // Rows are claimed in blocks of 8. The counter may run past `height`, and such claims simply
      // end the worker.
      const int first = nextRow.fetch_add(kRowsPerGrab);
      if (first >= height) return;
      const int last = std::min(height, first + kRowsPerGrab);
      for (int y = first; y < last; ++y) {
        rowFilter(*src, xt, yt, y, alpha, line, out->Row(y), outChannels);
      }
    }
  };
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than there are 8-row blocks, plus one. For example, height 20 gives 20/8 + 1 =
  // 3, so at most 3 threads even on 8 cores.
  const unsigned threads = std::min<unsigned>(hw, static_cast<unsigned>(height / kRowsPerGrab) + 1);
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  // The calling thread works too, which is why helpers start at t = 1.
  work();
  // Clearing joins every jthread before `out` is returned; the workers hold references to locals.
  helpers.clear();
  return out;
}

}  // namespace transmuto
