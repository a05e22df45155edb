#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "backend/converters/ebook/EpubArchive.h"
#include "backend/converters/ebook/EpubWriter.h"

namespace transmuto {

// An image type recognised from the first bytes of its content.
struct ImageType {
  const char* media_type;
  const char* extension;
};

// PNG, JPEG, GIF and WebP by their signatures; SVG too when `allow_svg` (an SVG is only
// recognised by its root element, so it is accepted only where it is shown as an image).
std::optional<ImageType> SniffImage(std::string_view bytes, bool allow_svg);

std::string Base64Encode(std::string_view bytes);
// Nothing when `text` is not base64 (white space is skipped).
std::optional<std::string> Base64Decode(std::string_view text);

// The images a document names by relative paths inside its own folder, packed into the book
// being written. Everything else (absolute paths, paths that lead out of the folder, also
// through symbolic links, remote addresses, files that are not PNG, JPEG or GIF) is not
// read and gives nothing. data: addresses of such images are packed as well. One instance per
// conversion.
class FolderImages {
 public:
  FolderImages(const std::string& document_path, EpubWriter& book);

  // The address of the packed image for an img's src, or nothing.
  std::optional<std::string> Pack(std::string_view src);

 private:
  std::optional<std::string> packFile(const std::filesystem::path& file);
  std::optional<std::string> packBytes(std::string bytes);

  std::filesystem::path folder_;
  EpubWriter& book_;
  std::map<std::filesystem::path, std::optional<std::string>> packed_;
  std::uint64_t total_ = 0;
};

// The images a book's documents name by relative addresses, read from the book's own archive
// and packed into the book being written, each entry once, with the same types and total as
// FolderImages. One instance per conversion.
class ArchiveImages {
 public:
  ArchiveImages(EpubArchive& archive, EpubWriter& book) : archive_(archive), book_(book) {}

  // The address of the packed image for an img's src in the document `document_path`, or
  // nothing.
  std::optional<std::string> Pack(const std::string& document_path, std::string_view src);
  // The same for an entry named directly.
  std::optional<std::string> PackEntry(const std::string& name);

 private:
  EpubArchive& archive_;
  EpubWriter& book_;
  std::map<std::string, std::optional<std::string>> packed_;
  std::uint64_t total_ = 0;
};

// Embeds the images of a book's chapters as data: addresses, resolved against each chapter's
// own path inside the archive; image types only, at most 128 MiB of images per page (each use
// counts). Each image is read and encoded once, however often the book shows it.
class BookImageEmbedder {
 public:
  explicit BookImageEmbedder(EpubArchive& archive) : archive_(archive) {}

  // The address, valid as long as the embedder (or, for a src that is already a data: address
  // of an image, `src` itself), or nothing.
  std::optional<std::string_view> DataAddress(const std::string& chapter_path,
                                              std::string_view src);

 private:
  EpubArchive& archive_;
  std::map<std::string, std::optional<std::string>> cache_;
  std::uint64_t embedded_ = 0;
};

// The path part of a relative address: no scheme, no leading "/", query and fragment cut off,
// percent-escapes decoded. Nothing for any other address or a decoded NUL.
std::optional<std::string> RelativeAddressPath(std::string_view src);

}  // namespace transmuto
