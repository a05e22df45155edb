/*
 * Finds, checks and packs the images that documents refer to. SniffImage recognises a type from
 * leading bytes, the base64 helpers convert data: addresses, and RelativeAddressPath reduces an
 * img src to a path. FolderImages reads from disk next to a document and ArchiveImages from a
 * book's archive; both pass bytes through packImage into an EpubWriter under a running total.
 * BookImageEmbedder instead turns archive entries into data: addresses. Each class caches results
 * by resolved name, failures included, so a repeated src is looked up once.
 */
#include "backend/converters/ebook/BookImages.h"

#include <cctype>
#include <cstring>

#include "backend/converters/ebook/EpubReader.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

namespace {

// The budget for encoded data: address bytes per embedder, 128 MiB.
constexpr std::uint64_t kMaxEmbeddedBytes = std::uint64_t{128} << 20;
constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Only the first 4096 bytes are examined. Declarations and comments opening with "<?" or "<!" are
// skipped up to their '>', and the first other tag decides: "<svg" gives true, anything else
// false.
bool looksLikeSvg(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  std::size_t pos = 0;
  while (pos < head.size()) {
    pos = head.find('<', pos);
    if (pos == std::string_view::npos) return false;
    const std::string_view rest = head.substr(pos);
    if (startsWith(rest, "<svg")) return true;
    if (!startsWith(rest, "<?") && !startsWith(rest, "<!")) return false;
    pos = head.find('>', pos);
    if (pos == std::string_view::npos) return false;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a "data:image/...;base64," address.
std::optional<std::string> dataAddressBytes(std::string_view src) {
  // The scheme is compared without case, but the header must end exactly in ";base64". For
  // "data:image/png;base64,AAAA" the header is "image/png;base64" and "AAAA" is decoded. The media
  // type in the header is not checked here; packImage sniffs the bytes instead.
  if (src.size() < 5) return std::nullopt;
  std::string scheme(src.substr(0, 5));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "data:") return std::nullopt;
  const std::size_t comma = src.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = src.substr(5, comma - 5);
  if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") return std::nullopt;
  return Base64Decode(src.substr(comma + 1));
}

// Adds the bytes to the book when they are an image of a type every reader shows and the
// book's images stay within the total; `total` counts what was added.
std::optional<std::string> packImage(EpubWriter& book, std::string bytes, std::uint64_t& total) {
  // WebP is not among the EPUB 3.2 core media types that validators accept without a fallback.
  const auto type = SniffImage(bytes, false);
  // The limit is checked before adding, so an image that would push the total past
  // kMaxEpubTotalSize is refused, while smaller later ones can still fit.
  if (!type || std::strcmp(type->media_type, "image/webp") == 0 ||
      total + bytes.size() > kMaxEpubTotalSize) {
    return std::nullopt;
  }
  total += bytes.size();
  return book.AddImage(std::move(bytes), type->media_type, type->extension);
}

}  // namespace

std::optional<ImageType> SniffImage(std::string_view bytes, bool allow_svg) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageType{"image/png", "png"};
  if (startsWith(bytes, "\xFF\xD8\xFF")) return ImageType{"image/jpeg", "jpg"};
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
    return ImageType{"image/gif", "gif"};
  }
  // WebP needs at least 12 bytes: "RIFF" at the start and "WEBP" at offset 8, after the four size
  // bytes.
  if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return ImageType{"image/webp", "webp"};
  }
  if (allow_svg && looksLikeSvg(bytes)) return ImageType{"image/svg+xml", "svg"};
  return std::nullopt;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole three-byte groups become four characters, and one or two leftover bytes are padded
  // below. For "Ma" the loop does not run, v is 0x4D6100, and the tail writes "TWE" plus one '=',
  // the four characters reserved.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '=') break;
    const char* at = std::strchr(kAlphabet, c);
    // strchr also finds the alphabet's terminating NUL, so a NUL byte in the input has to be
    // refused explicitly.
    if (at == nullptr || c == '\0') return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    // Each full byte is emitted as soon as 8 bits gather; leftover bits at the end, or after the
    // first '=', are dropped. For "QQ==", two 'Q' (value 16) give 12 bits and output 'A'.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::optional<std::string> RelativeAddressPath(std::string_view src) {
  const std::size_t end = src.find_first_of("?#");
  src = src.substr(0, end);
  if (src.empty() || src.front() == '/' || src.front() == '\\') return std::nullopt;
  const std::size_t colon = src.find(':');
  const std::size_t slash = src.find('/');
  // A colon before the first slash marks a scheme; "a/b:c" keeps its colon because the slash comes
  // first.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return std::nullopt;  // a scheme (http:, file:, C: ...)
  }
  std::string out;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '%' && i + 2 < src.size() + 0 && hexValue(src[i + 1]) >= 0 &&
        hexValue(src[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(src[i + 1]) * 16 + hexValue(src[i + 2]));
      i += 2;
    } else {
      out += src[i];
    }
  }
  // Checked after decoding, so "%00" and "%5C" are refused just like a literal NUL or backslash.
  if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  return out;
}

FolderImages::FolderImages(const std::string& document_path, EpubWriter& book) : book_(book) {
  std::error_code ec;
  const std::filesystem::path doc = std::filesystem::absolute(document_path, ec);
  folder_ = std::filesystem::weakly_canonical(doc.parent_path(), ec);
  // Without a folder only data: addresses can still be packed, since Pack tests them before paths.
  if (ec) folder_.clear();
}

std::optional<std::string> FolderImages::Pack(std::string_view src) {
  if (auto bytes = dataAddressBytes(src)) return packBytes(std::move(*bytes));
  const auto relative = RelativeAddressPath(src);
  if (!relative || folder_.empty()) return std::nullopt;
  const std::string cleaned = JoinBookPath(".", *relative);
  // A path that names the folder itself or begins above it is refused before the disk is touched.
  if (cleaned == "." || cleaned == ".." || cleaned.rfind("../", 0) == 0) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(folder_ / cleaned, ec);
  if (ec) return std::nullopt;
  // The real file must still lie inside the folder once symbolic links are followed.
  const auto [end, _] = std::mismatch(folder_.begin(), folder_.end(), file.begin(), file.end());
  // Compared component by component, so a sibling such as "/docs2" does not count as inside
  // "/docs".
  if (end != folder_.end()) return std::nullopt;
  // The cache is keyed by the canonical path, so two spellings of one file pack it once; a failure
  // is cached too and not retried.
  const auto it = packed_.find(file);
  if (it != packed_.end()) return it->second;
  auto address = packFile(file);
  packed_.emplace(file, address);
  return address;
}

std::optional<std::string> FolderImages::packFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, ec);
  // The size comes from the file system before reading, so an oversized file is never loaded;
  // packImage checks the total again on the actual bytes.
  if (ec || size > kMaxEpubEntrySize || total_ + size > kMaxEpubTotalSize) return std::nullopt;
  auto bytes = ReadWholeFile(file.string());
  if (!bytes.ok()) return std::nullopt;
  return packBytes(std::move(*bytes));
}

std::optional<std::string> FolderImages::packBytes(std::string bytes) {
  return packImage(book_, std::move(bytes), total_);
}

std::optional<std::string> ArchiveImages::Pack(const std::string& document_path,
                                                std::string_view src) {
  const auto relative = RelativeAddressPath(src);
  if (!relative) return std::nullopt;
  return PackEntry(JoinBookPath(BookFolder(document_path), *relative));
}

std::optional<std::string> ArchiveImages::PackEntry(const std::string& name) {
  const auto it = packed_.find(name);
  if (it != packed_.end()) return it->second;
  std::optional<std::string> address;
  if (archive_.Has(name)) {
    auto bytes = archive_.Read(name);
    if (bytes.ok()) address = packImage(book_, std::move(*bytes), total_);
  }
  // Missing or unreadable entries are cached as nothing, so each name reaches the archive at most
  // once.
  packed_.emplace(name, address);
  return address;
}

std::optional<std::string_view> BookImageEmbedder::DataAddress(const std::string& chapter_path,
                                                               std::string_view src) {
  // An address that is already an image data: address is returned unchanged and does not count
  // against the budget.
  if (startsWith(src, "data:image/")) return src;
  const auto relative = RelativeAddressPath(src);
  if (!relative) return std::nullopt;
  const std::string name = JoinBookPath(BookFolder(chapter_path), *relative);
  auto it = cache_.find(name);
  if (it == cache_.end()) {
    std::optional<std::string> address;
    auto bytes = archive_.Read(name);
    if (bytes.ok()) {
      if (const auto type = SniffImage(*bytes, true)) {
        address = std::string("data:") + type->media_type + ";base64," + Base64Encode(*bytes);
      }
    }
    it = cache_.emplace(name, std::move(address)).first;
  }
  // The budget counts each use, so an image of 1 MiB shown three times uses 3 MiB. The returned
  // view points into the map, whose nodes stay in place as entries are added.
  if (!it->second || embedded_ + it->second->size() > kMaxEmbeddedBytes) return std::nullopt;
  embedded_ += it->second->size();
  return std::string_view(*it->second);
}

}  // namespace transmuto
