#include "backend/converters/image/TiffLibrary.h"

#include <mutex>
#include <optional>

#include "backend/utils/SharedLibrary.h"

namespace transmuto {

// TIFF is only decoded when an image's bytes turn out to be TIFF, yet libtiff and the libraries
// it pulls in (zstd, lzma, Lerc, jbig, deflate, ...) cost every start of the window and of the
// command line their loading and relocation. So the decoder opens it on first use; the build
// still uses libtiff's header, so the function types below are the real declarations.

const char* TiffLibraryName() { return TRANSMUTO_TIFF_SONAME; }

ErrorOr<TiffLibrary> LoadTiffLibrary(const std::string& name) {
  auto fail = [&](const std::string& reason) {
    return Error::Make("the TIFF library " + name + " cannot be loaded: " + reason);
  };
  auto opened = SharedLibrary::Open(name);
  if (!opened.ok()) return fail(opened.error().text());
  SharedLibrary& so = *opened;
  TiffLibrary lib{};
  so.Find("TIFFSetWarningHandler", lib.set_warning_handler);
  so.Find("TIFFSetErrorHandler", lib.set_error_handler);
  so.Find("TIFFClientOpen", lib.client_open);
  so.Find("TIFFGetField", lib.get_field);
  so.Find("TIFFReadRGBAImageOriented", lib.read_rgba_image_oriented);
  so.Find("TIFFClose", lib.close);
  if (const std::string missing = so.Missing(); !missing.empty()) {
    return fail("it has no function " + missing);
  }
  return lib;
}

namespace {

std::mutex test_mu;
std::optional<ErrorOr<TiffLibrary>> test_library;  // Guarded by test_mu.

}  // namespace

ErrorOr<TiffLibrary> DecoderTiffLibrary() {
  {
    std::lock_guard lock(test_mu);
    if (test_library) return *test_library;
  }
  static const ErrorOr<TiffLibrary> lib = LoadTiffLibrary(TiffLibraryName());
  return lib;
}

void SetTiffLibraryForTest(const std::string& name) {
  std::lock_guard lock(test_mu);
  if (name.empty()) {
    test_library.reset();
  } else {
    test_library = LoadTiffLibrary(name);
  }
}

}  // namespace transmuto
