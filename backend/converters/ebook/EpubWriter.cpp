/*
 * Assembles an EPUB book in memory and returns it as the bytes of a ZIP archive. AddSection wraps
 * each body in a full XHTML document at once, and AddImage numbers each image and returns its
 * address as seen from a section; both add to a running byte count. Write builds the package
 * document, navigation document and NCX from the stored sections, images, cover name and table of
 * contents. It uses one random identifier for both the package and the NCX, zips everything into a
 * growable memory buffer, and reads that buffer back after closing the archive. SetToc checks
 * entries against the sections present when it is called, so sections must be added first.
 */
#include "backend/converters/ebook/EpubWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "backend/utils/XmlEscape.h"
#include "backend/utils/ZipLibrary.h"

namespace transmuto {

namespace {

// 2^30 bytes: the limit AddSection checks size_ against; size_ also counts image bytes, so images
// added earlier use up part of the allowance.
constexpr std::uint64_t kMaxBookBytes = std::uint64_t{1} << 30;

// Escapes double quotes as well, so the result fits both element text and double-quoted attribute
// values.
std::string xml(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text, XmlQuotes::kDouble);
  return out;
}

// A random version 4 UUID: 128 bits from an engine seeded with 64 bits of device randomness, with
// the version and variant bits forced, printed as hex groups of 8-4-4-4-12 digits.
std::string randomUuid() {
  std::random_device device;
  std::mt19937_64 engine((std::uint64_t{device()} << 32) ^ device());
  std::uint64_t hi = engine();
  std::uint64_t lo = engine();
  // Bits 12..15 of hi are the top nibble of the third printed group, so that group always starts
  // with 4.
  hi = (hi & ~std::uint64_t{0xF000}) | 0x4000;                           // version 4
  // The top two bits of lo start the fourth group; forcing them to 10 makes its first hex digit 8,
  // 9, a or b.
  lo = (lo & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60);  // variant 10
  // 36 characters plus the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return text;
}

// Current UTC time in the YYYY-MM-DDThh:mm:ssZ form written into dcterms:modified; gmtime_r is the
// POSIX reentrant conversion.
std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The archive's own error message, used after a failed add or close.
std::string zipError(zip_t* archive) {
  return std::string("zip: ") + Zip().error_strerror(Zip().get_error(archive));
}

// Points readers to OEBPS/content.opf, which must match the entry name Write gives the package
// document.
constexpr const char* kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

// Shared start of the section and navigation documents; the epub namespace is declared for the nav
// element's epub:type attribute.
constexpr const char* kXhtmlStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n";

}  // namespace

EpubWriter::EpubWriter(std::string title, std::string author, std::string language)
    : title_(std::move(title)), author_(std::move(author)), language_(std::move(language)) {}

// Index 0 gives chapter_0001.xhtml; four digits are a minimum width, so past 9999 sections the
// number just grows wider.
std::string EpubWriter::SectionFile(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "chapter_%04d.xhtml", index + 1);
  return name;
}

Error EpubWriter::AddSection(const std::string& title, std::string body) {
  // The total checked is the one after this section, so a section that brings the book to exactly
  // 1 GiB is still accepted.
  size_ += title.size() + body.size();
  if (size_ > kMaxBookBytes) {
    return Error::Make("section \"" + title + "\" would make the book larger than 1 GiB");
  }
  // The whole document is made now, so that writing the archive needs no second copy.
  sections_.push_back({title, sectionDocument(title, body)});
  return {};
}

std::string EpubWriter::AddImage(std::string bytes, const std::string& media_type,
                                 const std::string& extension) {
  char name[32];
  // The first image with extension png becomes image_0001.png; numbering follows images_, so each
  // name is distinct.
  std::snprintf(name, sizeof name, "image_%04zu.%s", images_.size() + 1, extension.c_str());
  size_ += bytes.size();
  images_.push_back({name, media_type, std::move(bytes)});
  // Sections live in OEBPS/text and images in OEBPS/images, hence the parent-folder prefix.
  return std::string("../images/") + name;
}

void EpubWriter::SetCover(const std::string& address) {
  const std::string prefix = "../images/";
  // rfind at position 0 only tests for the prefix; any other address leaves the cover as it was.
  // The stored name is matched against image names when the package is written.
  if (address.rfind(prefix, 0) == 0) cover_ = address.substr(prefix.size());
}

void EpubWriter::SetToc(std::vector<TocEntry> entries) {
  toc_.clear();
  for (TocEntry& e : entries) {
    // The range is checked against the sections added so far.
    if (e.section >= 0 && static_cast<std::size_t>(e.section) < sections_.size()) {
      toc_.push_back(std::move(e));
    }
  }
}

std::vector<EpubWriter::TocEntry> EpubWriter::toc() const {
  // An empty toc_ gives the default: one level-1 entry per section, titled by the section,
  // pointing at its start.
  if (!toc_.empty()) return toc_;
  std::vector<TocEntry> entries;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    entries.push_back({sections_[i].title, static_cast<int>(i), "", 1});
  }
  return entries;
}

// The entry's address as seen from the package folder.
std::string EpubWriter::tocAddress(const TocEntry& entry) {
  // Section 2 with fragment intro gives text/chapter_0003.xhtml#intro, relative to OEBPS where the
  // nav and NCX documents sit.
  std::string out = "text/" + SectionFile(entry.section);
  if (!entry.fragment.empty()) out += "#" + entry.fragment;
  return xml(out);
}

std::string EpubWriter::sectionDocument(const std::string& title, const std::string& body) {
  std::string out = kXhtmlStart;
  out += "<head>\n<title>" + xml(title) + "</title>\n</head>\n<body>\n";
  // Reserving before the body is appended keeps the large body copy to one allocation.
  out.reserve(out.size() + body.size() + 32);
  out += body;
  out += "\n</body>\n</html>\n";
  return out;
}

std::string EpubWriter::packageDocument(const std::string& identifier) const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\">\n"
      "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  out += "    <dc:identifier id=\"book-id\">" + xml(identifier) + "</dc:identifier>\n";
  out += "    <dc:title>" + xml(title_) + "</dc:title>\n";
  out += "    <dc:creator id=\"creator\">" + xml(author_) + "</dc:creator>\n";
  out += "    <meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
  out += "    <dc:language>" + xml(language_) + "</dc:language>\n";
  out += "    <meta property=\"dcterms:modified\">" + utcNow() + "</meta>\n";
  // Readers of EPUB 2 find the cover by this name.
  for (std::size_t i = 0; i < images_.size(); ++i) {
    if (images_[i].name == cover_) {
      // The content value is the manifest id image-N given to this same image below, N being its
      // 1-based index.
      out += "    <meta name=\"cover\" content=\"image-" + std::to_string(i + 1) + "\"/>\n";
    }
  }
  out += "  </metadata>\n  <manifest>\n";
  out +=
      "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n";
  out += "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
  // Manifest ids chapter-N and image-N are 1-based; the spine below refers back to chapter-N.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    out += "    <item id=\"chapter-" + std::to_string(i + 1) + "\" href=\"text/" +
           SectionFile(static_cast<int>(i)) + "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  for (std::size_t i = 0; i < images_.size(); ++i) {
    out += "    <item id=\"image-" + std::to_string(i + 1) + "\" href=\"images/" + images_[i].name +
           "\" media-type=\"" + images_[i].media_type + "\"" +
           (images_[i].name == cover_ ? " properties=\"cover-image\"" : "") + "/>\n";
  }
  // toc="ncx" names the NCX manifest item's id; the spine order is the order in which sections
  // were added.
  out += "  </manifest>\n  <spine toc=\"ncx\">\n";
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    out += "    <itemref idref=\"chapter-" + std::to_string(i + 1) + "\"/>\n";
  }
  out += "  </spine>\n</package>\n";
  return out;
}

std::string EpubWriter::navigationDocument() const {
  std::string out = kXhtmlStart;
  out += "<head>\n<title>" + xml(title_) + "</title>\n</head>\n<body>\n";
  out += "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + xml(title_) + "</h1>\n<ol>\n";
  // Each entry opens a li that stays open for the entries nested below it.
  int level = 0;
  for (const TocEntry& e : toc()) {
    // Depths 1,2,2,1 write li a, then an ol with li b, close b and open li c, then close c, the
    // inner ol and a's li before li d. A requested level more than one deeper than the last is
    // clamped to one deeper.
    const int depth = std::clamp(e.depth, 1, level + 1);
    if (depth > level && level > 0) out += "\n<ol>\n";
    if (depth <= level) out += "</li>\n";
    for (; level > depth; --level) out += "</ol>\n</li>\n";
    level = depth;
    out += "<li><a href=\"" + tocAddress(e) + "\">" + xml(e.title) + "</a>";
  }
  // Closes the last li, then each still-open nested list together with the li that holds it.
  if (level > 0) out += "</li>\n";
  for (; level > 1; --level) out += "</ol>\n</li>\n";
  out += "</ol>\n</nav>\n</body>\n</html>\n";
  return out;
}

std::string EpubWriter::ncx(const std::string& identifier) const {
  const std::vector<TocEntry> entries = toc();
  // The levels as written, each at most one below the entry before it.
  std::vector<int> depths;
  int deepest = 1;
  for (const TocEntry& e : entries) {
    // The first entry is always level 1, and requested depths 1,3 become 1,2, matching the nav
    // document.
    depths.push_back(std::clamp(e.depth, 1, depths.empty() ? 1 : depths.back() + 1));
    deepest = std::max(deepest, depths.back());
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n<head>\n";
  out += "<meta name=\"dtb:uid\" content=\"" + xml(identifier) + "\"/>\n";
  // dtb:depth is the deepest level actually written.
  out += "<meta name=\"dtb:depth\" content=\"" + std::to_string(deepest) + "\"/>\n";
  out +=
      "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n";
  out += "<docTitle><text>" + xml(title_) + "</text></docTitle>\n<navMap>\n";
  int open = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Closes every open navPoint at this level or deeper, so a sibling closes the one before it
    // and a shallower entry also closes its ancestors; with depths 1,2,1, two are closed before
    // the third entry.
    for (; open >= depths[i]; --open) out += "</navPoint>\n";
    const std::string n = std::to_string(i + 1);
    out += "<navPoint id=\"nav-" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" +
           xml(entries[i].title) + "</text></navLabel><content src=\"" + tocAddress(entries[i]) +
           "\"/>";
    ++open;
  }
  for (; open > 0; --open) out += "</navPoint>\n";
  out += "</navMap>\n</ncx>\n";
  return out;
}

ErrorOr<std::string> EpubWriter::Write() const {
  // One identifier feeds both dc:identifier and the NCX dtb:uid, which must agree.
  const std::string identifier = "urn:uuid:" + randomUuid();
  // The entries' bytes must stay alive until the archive is closed.
  std::vector<std::pair<std::string, std::string>> texts;
  // mimetype is index 0 and so is added first and stored uncompressed, as EPUB readers expect.
  texts.emplace_back("mimetype", "application/epub+zip");
  texts.emplace_back("META-INF/container.xml", kContainer);
  texts.emplace_back("OEBPS/content.opf", packageDocument(identifier));
  texts.emplace_back("OEBPS/nav.xhtml", navigationDocument());
  texts.emplace_back("OEBPS/toc.ncx", ncx(identifier));

  if (Error err = RequireZipLibrary()) return err;
  zip_error_t error;
  Zip().error_init(&error);
  // An empty growable in-memory source that the archive writes into.
  zip_source_t* buffer = Zip().source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return Error::Make(std::string("zip: ") + Zip().error_strerror(&error));
  zip_t* archive = Zip().open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    Zip().source_free(buffer);
    return Error::Make(std::string("zip: ") + Zip().error_strerror(&error));
  }
  // Keeps the buffer alive after close or discard releases the archive, so the finished bytes can
  // still be read; each later path frees it itself.
  Zip().source_keep(buffer);
  auto add = [&](const std::string& name, const std::string& bytes, bool compress) -> bool {
    // libzip reads these bytes only when the archive is closed, and with freep 0 it neither copies
    // nor frees them. That is why texts and the members must outlive the close.
    zip_source_t* source = Zip().source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) return false;
    const zip_int64_t index = Zip().file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      Zip().source_free(source);
      return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    Zip().file_set_mtime(archive, at, std::time(nullptr), 0);
    // Fast compression: text shrinks well at level 1, and images are stored as they are.
    return Zip().set_file_compression(archive, at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                    compress ? 1 : 0) == 0;
  };
  bool ok = true;
  for (std::size_t i = 0; ok && i < texts.size(); ++i) {
    // i > 0 compresses every text entry except mimetype.
    ok = add(texts[i].first, texts[i].second, i > 0);
  }
  for (std::size_t i = 0; ok && i < sections_.size(); ++i) {
    ok = add("OEBPS/text/" + SectionFile(static_cast<int>(i)), sections_[i].document, true);
  }
  for (std::size_t i = 0; ok && i < images_.size(); ++i) {
    ok = add("OEBPS/images/" + images_[i].name, images_[i].bytes, false);
  }
  // close writes every entry into the buffer; on any failure the message is taken before discard
  // drops the archive.
  if (!ok || Zip().close(archive) != 0) {
    Error err = Error::Make(zipError(archive));
    Zip().discard(archive);
    Zip().source_free(buffer);
    return err;
  }
  std::string out;
  zip_stat_t st;
  // stat gives the size written, and open rewinds the buffer for reading from its start.
  if (Zip().source_stat(buffer, &st) != 0 || Zip().source_open(buffer) != 0) {
    Zip().source_free(buffer);
    return Error::Make("zip: cannot read the finished archive");
  }
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t n = Zip().source_read(buffer, out.data(), st.size);
  Zip().source_close(buffer);
  Zip().source_free(buffer);
  // A short read is an error rather than a truncated book.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    return Error::Make("zip: cannot read the finished archive");
  }
  return out;
}

}  // namespace transmuto
