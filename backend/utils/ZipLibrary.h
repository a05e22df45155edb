#pragma once

#include <zip.h>

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// The libzip functions the DOCX and EPUB code calls, looked up at run time; each member is the
// function of the same name with the "zip_" prefix.
struct ZipLibrary {
  decltype(&zip_source_free) source_free;
  decltype(&zip_strerror) strerror;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_discard) discard;
  decltype(&zip_set_file_compression) set_file_compression;
  decltype(&zip_file_add) file_add;
  decltype(&zip_error_fini) error_fini;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_source_stat) source_stat;
  decltype(&zip_source_read) source_read;
  decltype(&zip_source_open) source_open;
  decltype(&zip_source_keep) source_keep;
  decltype(&zip_source_error) source_error;
  decltype(&zip_source_close) source_close;
  decltype(&zip_source_buffer_create) source_buffer_create;
  decltype(&zip_source_buffer) source_buffer;
  decltype(&zip_open_from_source) open_from_source;
  decltype(&zip_get_error) get_error;
  decltype(&zip_file_set_dostime) file_set_dostime;
  decltype(&zip_error_init) error_init;
  decltype(&zip_close) close;
  decltype(&zip_stat_init) stat_init;
  decltype(&zip_source_buffer_fragment) source_buffer_fragment;
  decltype(&zip_open) open;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_fread) fread;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_file_set_mtime) file_set_mtime;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&zip_file_get_error) file_get_error;
  decltype(&zip_fclose) fclose;
  decltype(&zip_error_init_with_code) error_init_with_code;
};

// The name libzip is opened by: the soname the program was built against.
const char* ZipLibraryName();

// Opens libzip (`name`, with its dependencies) and looks up the functions above; the library
// stays loaded for the life of the process. Fails "the ZIP library <name> cannot be loaded:
// <reason>" when the library or one of the functions is missing.
ErrorOr<ZipLibrary> LoadZipLibrary(const std::string& name);

// Opens ZipLibraryName() on the first call (every later call shares the outcome). Whatever
// reads or writes an archive calls this first and fails with its error.
Error RequireZipLibrary();

// The opened library's functions; only after RequireZipLibrary() has succeeded.
const ZipLibrary& Zip();

// Tests: makes RequireZipLibrary() fail as loading `name` fails ("" goes back to the real
// library).
void SetZipLibraryForTest(const std::string& name);

}  // namespace transmuto
