#pragma once

#include <tiffio.h>

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// The libtiff functions the TIFF decoder calls, looked up at run time.
struct TiffLibrary {
  decltype(&TIFFSetWarningHandler) set_warning_handler;
  decltype(&TIFFSetErrorHandler) set_error_handler;
  decltype(&TIFFClientOpen) client_open;
  decltype(&TIFFGetField) get_field;
  decltype(&TIFFReadRGBAImageOriented) read_rgba_image_oriented;
  decltype(&TIFFClose) close;
};

// The name the decoder opens libtiff by: the soname the program was built against.
const char* TiffLibraryName();

// Opens libtiff (`name`, with its dependencies) and looks up the functions above; the library
// stays loaded for the life of the process. Fails "the TIFF library <name> cannot be loaded:
// <reason>" when the library or one of the functions is missing.
ErrorOr<TiffLibrary> LoadTiffLibrary(const std::string& name);

// The library the decoder uses: TiffLibraryName(), opened by the first call, whose outcome
// every later call shares.
ErrorOr<TiffLibrary> DecoderTiffLibrary();

// Tests: makes the decoder use the library `name` instead ("" goes back to the real one).
void SetTiffLibraryForTest(const std::string& name);

}  // namespace transmuto
