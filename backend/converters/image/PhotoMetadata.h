#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "backend/converters/MetadataOption.h"
#include "backend/converters/image/Image.h"

namespace transmuto {

struct PhotoMetadataData;

// What a photo file says about itself besides its pixels: EXIF (camera, date, exposure, GPS),
// IPTC, XMP and the ICC colour profile, as read from the source file.
struct PhotoMetadata {
  int orientation = 1;  // the EXIF orientation, 1 to 8 (1 when absent or unreadable)
  std::shared_ptr<const PhotoMetadataData> data;  // null when the file carries none
};

// Reads the metadata of a whole image file. A file whose metadata cannot be read (or a format
// that has none) gives an empty record: the pixels still convert.
PhotoMetadata ReadPhotoMetadata(std::string_view file);

// Whether files of `format` can carry the metadata: JPEG, PNG and WebP; not BMP, GIF or ICO.
bool CarriesPhotoMetadata(const std::string& format);

// Writes `metadata` into `encoded`, a whole file of `format` just made from the source's pixels
// (`image`, already turned upright and resized), as `mode` asks:
//   keep:            EXIF, IPTC, XMP and ICC; the orientation reset to 1 (the pixels are already
//                    turned), the pixel-size tags set to the output's size, and the embedded
//                    thumbnail (a picture of the old pixels) dropped;
//   removeLocation:  the same without the GPS block (EXIF GPS tags and their XMP forms);
//   removeAll:       only the ICC profile, which is colour data: without it the pixels would
//                    show in other colours.
// A profile is carried only when its colour space is that of the output's pixels (an RGB
// profile for colour, a grey one for grey). Formats that carry none get `encoded` unchanged.
ErrorOr<std::string> WritePhotoMetadata(const PhotoMetadata& metadata, std::string encoded,
                                        const std::string& format, const Image& image,
                                        MetadataMode mode);

}  // namespace transmuto
