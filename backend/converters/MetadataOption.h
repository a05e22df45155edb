#pragma once

#include <string>

#include "backend/converters/Converter.h"

namespace transmuto {

// What becomes of a file's metadata (photo EXIF/XMP, song and video tags, chapters, cover art)
// on the way to the output.
enum class MetadataMode {
  kKeep,            // carried over where the target format can hold it
  kRemoveLocation,  // carried over, less the place where it was taken (GPS, location tags)
  kRemoveAll,       // none written
};

// The "metadata" option every image, audio and video pair offers: "keep" (the default),
// "removeLocation" or "removeAll".
ConversionOption MetadataOption();

// The mode the options ask for; "keep" when the value is absent, not a text or not a choice.
MetadataMode MetadataModeFrom(const Options& options);

}  // namespace transmuto
