/*
 * Converts raster images among the formats in kFormats by one of two paths. Convert reads the
 * whole source file and its photo metadata. When no resizing and no turning upright is needed, it
 * offers PNG to JPEG and JPEG to PNG to tryStreaming, which pipes rows from a row decoder into a
 * row encoder through streamRows. Every other case decodes the whole image, turns it upright
 * unless the decoder already did, resizes it if asked, and saves it through SaveImage with the
 * metadata written back in. Progress goes out at 10, 40, 50, 70 and 100 on either path.
 */
#include "backend/converters/image/UniversalImageConverter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/ImageFiles.h"
#include "backend/converters/image/PhotoMetadata.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// Both "jpg" and "jpeg" are listed so that either name is offered. GetSupportedFormats drops the
// pairs between them, and foldJpg maps "jpg" to "jpeg" before any dispatch.
const std::vector<std::string> kFormats = {"jpeg", "jpg", "png", "bmp", "webp", "gif"};

// Only the exact lower-case "jpg" is folded; any other string passes through unchanged.
std::string foldJpg(const std::string& format) { return format == "jpg" ? "jpeg" : format; }

std::string upper(std::string s) {
  // Each char goes through unsigned char before toupper, because passing toupper a negative value
  // other than EOF is undefined.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// One conversion without holding the image: rows decoded on one core are encoded on the
// other (see PipeRows), then the metadata goes in and the file is written whole.
struct RowStream {
  // Held by reference, so the decoder must outlive the stream; tryStreaming keeps it alive for the
  // whole streamRows call.
  RowDecoder& decoder;
  std::string source;
  std::function<ErrorOr<std::string>(RowSource& rows)> encode;
  std::string target;
};

// PipeRows calls the decode callback once for each of layout.height rows while the encode callback
// pulls them on another thread. The output directory is created only after encoding and metadata
// succeed, so a failed decode leaves no file behind.
Error streamRows(const RowStream& stream, const PhotoMetadata& metadata,
                 const std::string& output, MetadataMode mode) {
  // Starts as an empty success so that it always holds a value, even if the encode callback never
  // assigns it.
  ErrorOr<std::string> encoded = std::string();
  bool unreadable = false;
  const Image& layout = stream.decoder.Layout();
  Error err = PipeRows(
      layout.height, layout.RowBytes(),
      [&](int, std::uint8_t* row) {
        Error failed = stream.decoder.DecodeRow(row);
        // Sticky: once any row fails, the whole stream is reported as a load error.
        unreadable = unreadable || failed;
        return failed;
      },
      [&](RowSource& rows) {
        encoded = stream.encode(rows);
        return encoded.ok() ? Error{} : encoded.error();
      },
      RowPipeThreaded());
  // The decoder's refusal wins: the encoder only ran out of rows.
  if (unreadable) return Error::Wrap("failed to load image", InvalidImageError(stream.source, err));
  if (err) return Error::Wrap("failed to save image", err);
  // The metadata is written into the encoded bytes in the target's format, using the decoder's
  // layout for the image size.
  encoded = WritePhotoMetadata(metadata, std::move(*encoded), stream.target, layout, mode);
  if (!encoded.ok()) return Error::Wrap("failed to save image", encoded.error());
  if (Error dir = EnsureDir(output)) return dir;
  if (Error written = WriteWholeFile(output, *encoded)) {
    return Error::Wrap("failed to save image", written);
  }
  return {};
}

// Whether the JPEG's pixels look like a photo, read from the rows of the sampling grid alone
// (the rest are skipped); empty when the file cannot be read so.
std::optional<bool> jpegLooksLikePhoto(std::string_view file) {
  // This sampler is a decoder of its own, because reading it uses up rows. The lambda expects y
  // never to decrease: a y below `next` returns the last decoded row again. For example, requests
  // for 0 and then 10 decode row 0, skip 9 rows, and decode row 10, leaving next at 11.
  auto sampler = JpegRowDecoder::Open(file);
  if (!sampler) return std::nullopt;
  std::vector<std::uint8_t> row(sampler->Layout().RowBytes());
  int next = 0;  // the row the sampler reads next
  Error failed;
  const bool photo = LooksLikePhoto(sampler->Layout(), [&](int y) {
    // After a failure, decoding stops and the stale buffer keeps being returned; the result is
    // then discarded below.
    if (y >= next && !failed) {
      if (y > next) failed = sampler->Skip(y - next);
      if (!failed) failed = sampler->DecodeRow(row.data());
      next = y + 1;
    }
    return row.data();
  });
  if (failed) return std::nullopt;
  return photo;
}

// The conversions that stream: PNG to JPEG and JPEG to PNG at the source's size, from files the
// row decoders take. Empty when the whole-image path must run.
std::optional<Error> tryStreaming(std::string_view file, const std::string& source,
                                  const std::string& to, const PhotoMetadata& metadata,
                                  const std::string& output, int quality, MetadataMode mode,
                                  const std::function<void()>& starting) {
  if (source == "png" && to == "jpeg") {
    auto decoder = PngRowDecoder::Open(file);
    if (!decoder) return std::nullopt;
    // Progress is reported only once a decoder has opened, so a fallback to the whole-image path
    // does not report 40 and 70 twice.
    starting();
    const Image& layout = decoder->Layout();
    auto encode = [&](RowSource& rows) { return EncodeJpegRows(layout, quality, rows); };
    return streamRows({*decoder, source, encode, to}, metadata, output, mode);
  }
  if (source == "jpeg" && to == "png") {
    // If sampling fails, the decoder stays null and the whole-image path runs. A fresh decoder is
    // opened because the sampler has already consumed rows.
    const std::optional<bool> photo = jpegLooksLikePhoto(file);
    auto decoder = photo ? JpegRowDecoder::Open(file) : nullptr;
    if (!decoder) return std::nullopt;
    starting();
    const Image& layout = decoder->Layout();
    auto encode = [&](RowSource& rows) { return EncodePngRows(layout, false, *photo, rows); };
    return streamRows({*decoder, source, encode, to}, metadata, output, mode);
  }
  return std::nullopt;
}

}  // namespace

// With 6 names this gives 36 pairs, less 6 identical ones and less jpg<->jpeg, so 28. Both
// "png->jpeg" and "png->jpg" appear.
std::vector<std::string> UniversalImageConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  for (const auto& from : kFormats) {
    for (const auto& to : kFormats) {
      if (from == to || (from == "jpg" && to == "jpeg") || (from == "jpeg" && to == "jpg"))
        continue;
      pairs.push_back(from + "->" + to);
    }
  }
  return pairs;
}

std::vector<ConversionOption> UniversalImageConverter::GetOptions(const std::string&,
                                                                  const std::string& to) const {
  std::vector<ConversionOption> options;
  auto number = [](const std::string& key, const std::string& name, int def, int min, int max) {
    ConversionOption o = MakeOption(key, "int", name, def);
    o.min = min;
    o.max = max;
    return o;
  };
  // Quality is offered only for JPEG targets. A width or height of 0 means that side is not set.
  if (to == "jpeg" || to == "jpg") options.push_back(number("quality", "imageQuality", 90, 1, 100));
  options.push_back(number("width", "width", 0, 0, kMaxResizeSide));
  options.push_back(number("height", "height", 0, 0, kMaxResizeSide));
  options.push_back(MakeOption("maintainAspectRatio", "bool", "maintainAspectRatio", true));
  options.push_back(MetadataOption());
  return options;
}

Error UniversalImageConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error UniversalImageConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                       const std::string& output, const std::string& target,
                                       const Options& options,
                                       const ProgressCallback& progress) const {
  // Cancellation is checked once, before any work starts.
  if (Error err = ctx->Err()) return err;
  progress(10, "Loading image");
  const std::string source = foldJpg(GetFileFormat(input));
  const std::string to = foldJpg(target);
  auto file = ReadWholeFile(input);
  if (!file.ok()) return Error::Wrap("failed to load image", file.error());
  // The metadata is read from the raw bytes here because `file` is released after decoding.
  const PhotoMetadata metadata = ReadPhotoMetadata(*file);
  const long long width = OptionInt(options, "width", 0);
  const long long height = OptionInt(options, "height", 0);
  const long long quality = OptionInt(options, "quality", 90);
  // Clamped into int range before the cast. For example, 5000000000 becomes 101.
  const int q = static_cast<int>(std::clamp(quality, -1LL, 101LL));
  const MetadataMode mode = MetadataModeFrom(options);
  // An image that needs neither resizing nor turning upright may stream.
  if (width <= 0 && height <= 0 && metadata.orientation == 1) {
    auto streamed = tryStreaming(*file, source, to, metadata, output, q, mode, [&] {
      progress(40, "Processing image");
      progress(70, "Converting to " + upper(to));
    });
    // Nullopt means fall back to the whole-image path. A set Error means the conversion failed. An
    // empty Error means the file is already written.
    if (streamed && *streamed) return *streamed;
    if (streamed) {
      progress(100, "Conversion completed");
      return {};
    }
  }
  auto image = DecodeImage(*file, source);
  if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  // Frees the encoded source before resizing, which may allocate a second full image.
  file = std::string();  // the encoded source is not needed any more
  // The JPEG decoder turns its pixels upright itself; the others leave that to us.
  if (source != "jpeg" && metadata.orientation != 1) {
    image = OrientImage(std::move(*image), metadata.orientation);
    if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  }
  progress(40, "Processing image");
  const bool keep = OptionBool(options, "maintainAspectRatio", true);
  if (width > 0 || height > 0) {
    // Sides above kMaxResizeSide are refused before the int casts below.
    if (width > kMaxResizeSide || height > kMaxResizeSide) {
      return Error::Make(fmt::format("failed to resize image: width and height must be at most {}",
                                     kMaxResizeSide));
    }
    progress(50, "Resizing image");
    // Negative sides become 0. For example, width 800 and height -5 resize with (800, 0, keep).
    auto resized = ResizeImage(*image, static_cast<int>(std::max(0LL, width)),
                               static_cast<int>(std::max(0LL, height)), keep);
    if (!resized.ok()) return Error::Wrap("failed to resize image", resized.error());
    image = std::move(resized);
  }
  progress(70, "Converting to " + upper(to));
  if (Error err = EnsureDir(output)) return err;
  const Image& pixels = *image;
  // SaveImage passes the encoded bytes through this hook. The pixels are the final, possibly
  // resized, image, so the metadata matches the output.
  auto withMetadata = [&](std::string encoded) {
    return WritePhotoMetadata(metadata, std::move(encoded), to, pixels, mode);
  };
  if (Error err = SaveImage(pixels, output, to, q, withMetadata))
    return Error::Wrap("failed to save image", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
