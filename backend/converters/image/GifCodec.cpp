#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "backend/converters/image/FixedPalette.h"
#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {

namespace {

struct MemoryReader {
  std::string_view data;
  std::size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buf, int size) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(size), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int writeToString(GifFileType* gif, const GifByteType* buf, int size) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size));
  return size;
}

Error gifError(const char* what, int code) {
  const char* text = GifErrorString(code);
  return Error::Make(fmt::format("{}: {}", what, text != nullptr ? text : "unknown error"));
}

struct DecoderCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

using GifDecoder = std::unique_ptr<GifFileType, DecoderCloser>;

// Reads one extension block with its sub-blocks; a graphics control block sets `transparent`.
Error readExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gifError("invalid GIF", gif->Error);
  if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
    GraphicsControlBlock gcb{};
    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  }
  while (ext != nullptr) {
    if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gifError("invalid GIF", gif->Error);
  }
  return {};
}

// The order in which the frame's rows arrive: four passes when interlaced.
std::vector<int> rowOrder(const GifImageDesc& desc) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(desc.Height));
  if (desc.Interlace) {
    constexpr int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = offsets[pass]; y < desc.Height; y += steps[pass]) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
  }
  return rows;
}

// Decodes the frame whose descriptor was just read onto a canvas of the logical screen.
ErrorOr<Image> decodeFrame(GifFileType* gif, std::int64_t remaining, int transparent) {
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return Error::Make("invalid GIF: no colour table");
  if (desc.Width <= 0 || desc.Height <= 0) return Error::Make("invalid GIF: empty frame");
  // A 12-bit LZW code stands for at most 4096 pixels, so the rest of the file bounds how many
  // pixels the frame can hold: a few bytes claiming a huge frame fail here, before the canvas
  // is allocated and filled.
  if (std::int64_t{desc.Width} * desc.Height > (remaining + 2) * 4096) {
    return Error::Make("invalid GIF: the file is too short for its frame");
  }
  // The canvas is the logical screen, grown only to hold a frame larger than it; the frame's
  // offset does not grow it, so a frame placed far outside the screen is clipped (as viewers
  // show it) rather than turning a few bytes into a canvas of millions of pixels.
  const int w = std::max(gif->SWidth, desc.Width);
  const int h = std::max(gif->SHeight, desc.Height);
  auto image = AllocateImage(w, h, PixelKind::Paletted);
  if (!image.ok()) return image.error();
  image->palette.resize(static_cast<std::size_t>(map->ColorCount));
  for (int i = 0; i < map->ColorCount; ++i) {
    auto& e = image->palette[static_cast<std::size_t>(i)];
    e.r = map->Colors[i].Red, e.g = map->Colors[i].Green, e.b = map->Colors[i].Blue;
    e.a = i == transparent ? 0 : 255;
  }
  const int fill = transparent >= 0 && transparent < map->ColorCount ? transparent
                   : gif->SBackGroundColor < map->ColorCount         ? gif->SBackGroundColor
                                                                     : 0;
  const int left = std::clamp(desc.Left, 0, w);
  const int top = std::clamp(desc.Top, 0, h);
  const int visibleWidth = std::min(desc.Width, w - left);
  // Pixels the frame does not cover show the background; only the frame's own pixels need a
  // look for indices past the colour table.
  const bool filled = desc.Left != 0 || desc.Top != 0 || desc.Width != w || desc.Height != h;
  if (filled) std::memset(image->pixels.get(), fill, image->SizeBytes());
  std::uint8_t maxIndex = filled ? static_cast<std::uint8_t>(fill) : 0;
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (int y : rowOrder(desc)) {
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
      return gifError("invalid GIF", gif->Error);
    }
    if (top + y < h && visibleWidth > 0) {
      const auto visible = static_cast<std::size_t>(visibleWidth);
      std::memcpy(image->Row(top + y) + left, line.data(), visible);
      for (std::size_t x = 0; x < visible; ++x) maxIndex = std::max(maxIndex, line[x]);
    }
  }
  // Indices past the colour table show as opaque black.
  if (maxIndex >= image->palette.size()) image->palette.resize(maxIndex + 1u);
  return image;
}

}  // namespace

ErrorOr<Image> DecodeGif(std::string_view data) {
  MemoryReader reader{data};
  int err = 0;
  GifDecoder gif(DGifOpen(&reader, readFromMemory, &err));
  if (!gif) return gifError("invalid GIF", err);
  // Extensions before the first frame may name its transparent colour; the first frame is the
  // image.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
      return gifError("invalid GIF", gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return Error::Make("invalid GIF: no image in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      if (Error ext_err = readExtension(gif.get(), transparent)) return ext_err;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError("invalid GIF", gif->Error);
    return decodeFrame(gif.get(), static_cast<std::int64_t>(data.size() - reader.pos), transparent);
  }
}

ErrorOr<std::string> EncodeGif(const Image& image) {
  if (image.width > 65535 || image.height > 65535) {
    return Error::Make(fmt::format("image too large for GIF: {}x{}", image.width, image.height));
  }
  const Image* source = &image;
  Image dithered;
  if (image.kind != PixelKind::Paletted || image.palette.empty() || image.palette.size() > 256) {
    auto mapped = DitherToFixedPalette(image);
    if (!mapped.ok()) return mapped.error();
    dithered = std::move(*mapped);
    source = &dithered;
  }
  int mapSize = 2;
  while (mapSize < static_cast<int>(source->palette.size())) mapSize *= 2;
  std::vector<GifColorType> colors(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
  int transparent = NO_TRANSPARENT_COLOR;
  for (std::size_t i = 0; i < source->palette.size(); ++i) {
    const auto& e = source->palette[i];
    colors[i] = GifColorType{e.r, e.g, e.b};
    if (e.a == 0 && transparent == NO_TRANSPARENT_COLOR) transparent = static_cast<int>(i);
  }
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, writeToString, &err);
  if (gif == nullptr) return gifError("GIF encoding failed", err);
  auto fail = [&](GifFileType* g) {
    const int code = g->Error;
    int closeErr = 0;
    EGifCloseFile(g, &closeErr);
    return gifError("GIF encoding failed", code);
  };
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(mapSize, colors.data());
  if (map == nullptr) {
    EGifCloseFile(gif, &err);
    return Error::Make("GIF encoding failed: out of memory");
  }
  const int rc = EGifPutScreenDesc(gif, source->width, source->height, 8, 0, map);
  GifFreeMapObject(map);
  if (rc == GIF_ERROR) return fail(gif);
  if (transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const std::size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR) {
      return fail(gif);
    }
  }
  if (EGifPutImageDesc(gif, 0, 0, source->width, source->height, false, nullptr) == GIF_ERROR) {
    return fail(gif);
  }
  for (int y = 0; y < source->height; ++y) {
    if (EGifPutLine(gif, const_cast<GifPixelType*>(source->Row(y)), source->width) == GIF_ERROR) {
      return fail(gif);
    }
  }
  if (EGifCloseFile(gif, &err) == GIF_ERROR) return gifError("GIF encoding failed", err);
  return out;
}

}  // namespace transmuto
