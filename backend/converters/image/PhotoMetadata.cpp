#include "backend/converters/image/PhotoMetadata.h"

#include "backend/converters/image/ImageCodecs.h"

// Exiv2 0.27 names std::auto_ptr in its headers; nothing of it is used here beyond that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cstring>
#include <exception>
#include <mutex>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace transmuto {

struct PhotoMetadataData {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  std::string icc;
};

namespace {

// Exiv2's XMP toolkit is shared by every thread: it is started once, with a lock that makes its
// use from several conversions at a time safe; Exiv2's warnings (about odd files) go nowhere.
std::mutex xmpMutex;

void lockXmp(void* data, bool lock) {
  auto* m = static_cast<std::mutex*>(data);
  if (lock)
    m->lock();
  else
    m->unlock();
}

void startExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
  });
}

Exiv2::Image::AutoPtr openBytes(std::string_view bytes) {
  // From memory only: Exiv2's path-based open would also follow "http:" and the like.
  return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                   static_cast<long>(bytes.size()));
}

int readOrientation(const Exiv2::ExifData& exif) {
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it == exif.end() || it->count() < 1) return 1;
  const long value = it->toLong();
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

template <typename Data, typename Key, typename Value>
void setIfPresent(Data& data, const char* key, const Value& value) {
  auto it = data.findKey(Key(key));
  if (it != data.end()) *it = value;
}

// The GPS block: EXIF's GPS directory (and its pointer) and the GPS properties of XMP's EXIF
// schema.
void dropLocation(Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
  for (auto it = exif.begin(); it != exif.end();) {
    const bool gps = it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag";
    it = gps ? exif.erase(it) : std::next(it);
  }
  for (auto it = xmp.begin(); it != xmp.end();) {
    const bool gps = it->key().rfind("Xmp.exif.GPS", 0) == 0;
    it = gps ? xmp.erase(it) : std::next(it);
  }
}

// The tags that would now be wrong: the orientation (the pixels are upright), the pixel size
// (the output may be resized or turned), and the thumbnail (a picture of the old pixels).
void fitToOutput(Exiv2::ExifData& exif, Exiv2::XmpData& xmp, int width, int height) {
  using ExifKey = Exiv2::ExifKey;
  using XmpKey = Exiv2::XmpKey;
  setIfPresent<Exiv2::ExifData, ExifKey>(exif, "Exif.Image.Orientation", std::uint16_t{1});
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  setIfPresent<Exiv2::ExifData, ExifKey>(exif, "Exif.Photo.PixelXDimension", w);
  setIfPresent<Exiv2::ExifData, ExifKey>(exif, "Exif.Photo.PixelYDimension", h);
  setIfPresent<Exiv2::ExifData, ExifKey>(exif, "Exif.Image.ImageWidth", w);
  setIfPresent<Exiv2::ExifData, ExifKey>(exif, "Exif.Image.ImageLength", h);
  Exiv2::ExifThumb(exif).erase();
  setIfPresent<Exiv2::XmpData, XmpKey>(xmp, "Xmp.tiff.Orientation", std::string("1"));
  setIfPresent<Exiv2::XmpData, XmpKey>(xmp, "Xmp.exif.PixelXDimension", std::to_string(w));
  setIfPresent<Exiv2::XmpData, XmpKey>(xmp, "Xmp.exif.PixelYDimension", std::to_string(h));
  setIfPresent<Exiv2::XmpData, XmpKey>(xmp, "Xmp.tiff.ImageWidth", std::to_string(w));
  setIfPresent<Exiv2::XmpData, XmpKey>(xmp, "Xmp.tiff.ImageLength", std::to_string(h));
}

// Whether an ICC profile describes the colour space the output's pixels are in. The profile's
// header holds its data colour space at bytes 16 to 19 ("RGB ", "GRAY", "CMYK", ...). The JPEG
// and PNG encoders keep grey images grey; WebP is always colour.
bool profileFits(const std::string& icc, const std::string& format, const Image& image) {
  if (icc.size() < 128) return false;
  const std::string space = icc.substr(16, 4);
  const bool gray =
      (image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha) && format != "webp";
  return space == (gray ? "GRAY" : "RGB ");
}

std::string readAll(Exiv2::BasicIo& io) {
  if (io.open() != 0) return {};
  std::string out(static_cast<std::size_t>(io.size()), '\0');
  io.seek(0, Exiv2::BasicIo::beg);
  const long got =
      io.read(reinterpret_cast<Exiv2::byte*>(out.data()), static_cast<long>(out.size()));
  io.close();
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

}  // namespace

PhotoMetadata ReadPhotoMetadata(std::string_view file) {
  PhotoMetadata result;
  try {
    startExiv2();
    auto source = openBytes(file);
    if (source.get() == nullptr) return result;
    source->readMetadata();
    auto data = std::make_shared<PhotoMetadataData>();
    data->exif = source->exifData();
    data->iptc = source->iptcData();
    data->xmp = source->xmpData();
    if (source->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = source->iccProfile();
      data->icc.assign(reinterpret_cast<const char*>(icc->pData_),
                       static_cast<std::size_t>(icc->size_));
    }
    result.orientation = readOrientation(data->exif);
    if (!data->exif.empty() || !data->iptc.empty() || !data->xmp.empty() || !data->icc.empty())
      result.data = std::move(data);
  } catch (const std::exception&) {
    // Unreadable metadata (or a format Exiv2 does not know): the pixels convert without it.
    return PhotoMetadata{};
  }
  return result;
}

bool CarriesPhotoMetadata(const std::string& format) {
  return format == "jpeg" || format == "jpg" || format == "png" || format == "webp";
}

ErrorOr<std::string> WritePhotoMetadata(const PhotoMetadata& metadata, std::string encoded,
                                        const std::string& format, const Image& image,
                                        MetadataMode mode) {
  if (!metadata.data || !CarriesPhotoMetadata(format)) return encoded;
  PhotoMetadataData copy = *metadata.data;
  if (mode == MetadataMode::kRemoveAll) {
    copy.exif.clear();
    copy.iptc.clear();
    copy.xmp.clear();
  } else {
    if (mode == MetadataMode::kRemoveLocation) dropLocation(copy.exif, copy.xmp);
    fitToOutput(copy.exif, copy.xmp, image.width, image.height);
  }
  const bool icc = profileFits(copy.icc, format, image);
  if (copy.exif.empty() && copy.iptc.empty() && copy.xmp.empty() && !icc) return encoded;
  try {
    startExiv2();
    auto target = openBytes(encoded);
    target->setExifData(copy.exif);
    // Exiv2 writes IPTC into JPEG and PNG only.
    if (format != "webp") target->setIptcData(copy.iptc);
    target->setXmpData(copy.xmp);
    // Exiv2 0.27 leaves a WebP's profile out; libwebpmux puts it in below.
    if (icc && format != "webp") {
      Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(copy.icc.data()),
                             static_cast<long>(copy.icc.size()));
      target->setIccProfile(profile, true);
    }
    target->writeMetadata();
    std::string written = readAll(target->io());
    if (written.empty()) return Error::Make("failed to write the metadata: nothing was written");
    if (icc && format == "webp") return SetWebpChunk(written, "ICCP", copy.icc);
    return written;
  } catch (const std::exception& e) {
    return Error::Make(std::string("failed to write the metadata: ") + e.what());
  }
}

}  // namespace transmuto
