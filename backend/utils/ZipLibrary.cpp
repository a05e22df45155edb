#include "backend/utils/ZipLibrary.h"

#include <mutex>
#include <optional>

#include "backend/utils/SharedLibrary.h"

namespace transmuto {

// libzip is needed only to read and write DOCX and EPUB archives, yet it pulls in libcrypto
// (for encrypted archives) and libbz2, and linked into the program the three were loaded and
// relocated at every start of the window and of the command line, a third of a tiny
// conversion's start. So it is opened on first use; the build still uses libzip's header, so the
// function types are the real declarations.

namespace {

std::mutex test_mu;
std::optional<Error> test_failure;  // Guarded by test_mu.

const ErrorOr<ZipLibrary>& processLibrary() {
  static const ErrorOr<ZipLibrary> lib = LoadZipLibrary(ZipLibraryName());
  return lib;
}

}  // namespace

const char* ZipLibraryName() { return TRANSMUTO_ZIP_SONAME; }

ErrorOr<ZipLibrary> LoadZipLibrary(const std::string& name) {
  auto fail = [&](const std::string& reason) {
    return Error::Make("the ZIP library " + name + " cannot be loaded: " + reason);
  };
  auto opened = SharedLibrary::Open(name);
  if (!opened.ok()) return fail(opened.error().text());
  SharedLibrary& so = *opened;
  ZipLibrary lib{};
  so.Find("zip_source_free", lib.source_free);
  so.Find("zip_strerror", lib.strerror);
  so.Find("zip_error_strerror", lib.error_strerror);
  so.Find("zip_discard", lib.discard);
  so.Find("zip_set_file_compression", lib.set_file_compression);
  so.Find("zip_file_add", lib.file_add);
  so.Find("zip_error_fini", lib.error_fini);
  so.Find("zip_stat_index", lib.stat_index);
  so.Find("zip_source_stat", lib.source_stat);
  so.Find("zip_source_read", lib.source_read);
  so.Find("zip_source_open", lib.source_open);
  so.Find("zip_source_keep", lib.source_keep);
  so.Find("zip_source_error", lib.source_error);
  so.Find("zip_source_close", lib.source_close);
  so.Find("zip_source_buffer_create", lib.source_buffer_create);
  so.Find("zip_source_buffer", lib.source_buffer);
  so.Find("zip_open_from_source", lib.open_from_source);
  so.Find("zip_get_error", lib.get_error);
  so.Find("zip_file_set_dostime", lib.file_set_dostime);
  so.Find("zip_error_init", lib.error_init);
  so.Find("zip_close", lib.close);
  so.Find("zip_stat_init", lib.stat_init);
  so.Find("zip_source_buffer_fragment", lib.source_buffer_fragment);
  so.Find("zip_open", lib.open);
  so.Find("zip_get_num_entries", lib.get_num_entries);
  so.Find("zip_fread", lib.fread);
  so.Find("zip_fopen_index", lib.fopen_index);
  so.Find("zip_file_set_mtime", lib.file_set_mtime);
  so.Find("zip_file_get_external_attributes", lib.file_get_external_attributes);
  so.Find("zip_file_get_error", lib.file_get_error);
  so.Find("zip_fclose", lib.fclose);
  so.Find("zip_error_init_with_code", lib.error_init_with_code);
  if (const std::string missing = so.Missing(); !missing.empty()) {
    return fail("it has no function " + missing);
  }
  return lib;
}

Error RequireZipLibrary() {
  {
    std::lock_guard lock(test_mu);
    if (test_failure) return *test_failure;
  }
  const auto& lib = processLibrary();
  return lib.ok() ? Error() : lib.error();
}

const ZipLibrary& Zip() { return *processLibrary(); }

void SetZipLibraryForTest(const std::string& name) {
  std::lock_guard lock(test_mu);
  test_failure.reset();
  if (name.empty()) return;
  auto lib = LoadZipLibrary(name);
  if (!lib.ok()) test_failure = lib.error();
}

}  // namespace transmuto
