/*
 * Builds and inspects the files that the ebook converter tests feed in and read back: ZIP archives
 * written through libzip or byte by byte, EPUB books built from container, package and chapter
 * documents, and a small PNG. WriteBook turns ContainerXml, PackageXml and ChapterXhtml into a
 * ZipEntry list and hands it to WriteZip. WriteZip stores only the first entry uncompressed, which
 * keeps the book's mimetype entry stored. WriteZipWithClaimedSizes and ClaimSize make archives
 * whose headers disagree with their data. ReadZip and ZipNames read results back, and RunEpubcheck
 * and NavTocLines check them.
 */
#include "tests/backend/converters/ebook/TinyBook.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <pugixml.hpp>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace transmuto::testing {

// Throws when libzip fails to open, add or close. zip_file_add fails on a name already in the
// archive, so duplicate entry names throw here.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    // With freep 0 the source borrows e.data and libzip reads it only at zip_close, so the entries
    // must stay alive until that call, as they do here.
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("cannot add " + e.name);
    const auto at = static_cast<zip_uint64_t>(index);
    // Level 1 keeps the tests that pack hundreds of MiB of zeros quick.
    zip_set_file_compression(archive, at, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    // The upper 16 bits of the Unix external attributes hold the file mode, so S_IFLNK | 0777
    // marks the entry as a link with full permissions.
    if (e.symlink) {
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  // libzip writes the archive only at zip_close, so write failures show up here and not at each
  // add.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path);
}

void WriteZipWithClaimedSizes(const std::string& path,
                              const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  // Little-endian writer that appends the low `bytes` bytes of v. A claimed size above 4 GiB
  // therefore keeps only its low 32 bits in the 4-byte size field.
  auto le = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::string data("\x03\x00", 2);  // an empty deflate stream
  std::string local;
  std::string central;
  for (const auto& [name, size] : entries) {
    // Start of this entry's local header, which the central directory needs. For names "a" then
    // "b", b's header starts at 30 + 1 + 2 = 33.
    const std::uint64_t offset = local.size();
    std::string fields;  // version, flags, method, time, date, crc, sizes, name length, extra
    // Version 20, no flags, method 8 (deflate), zero time and date, and CRC 0, which is the CRC of
    // the empty output the stream inflates to. The compressed size is the 2 real bytes and the
    // uncompressed size is the claim.
    le(fields, 20, 2);
    le(fields, 0, 2);
    le(fields, 8, 2);
    le(fields, 0, 4);
    le(fields, 0, 4);
    le(fields, data.size(), 4);
    le(fields, size, 4);
    le(fields, name.size(), 2);
    le(fields, 0, 2);
    // A local header is the signature plus these 26 bytes, 30 in all, followed by the name and
    // then the data.
    local += "PK\x03\x04" + fields + name + data;
    // The central record repeats the same 26 bytes after a "version made by" of 20, then adds the
    // attributes and the local header offset.
    central += "PK\x01\x02";
    le(central, 20, 2);
    central += fields;
    le(central, 0, 2);  // comment length
    le(central, 0, 2);  // disk
    le(central, 0, 2);  // internal attributes
    le(central, 0, 4);  // external attributes
    le(central, offset, 4);
    central += name;
  }
  // End of central directory: zero disk numbers, the entry count twice (this disk, total) in
  // 16-bit fields, the directory size, and its offset. That offset equals the byte count of all
  // the local records before it.
  std::string end = "PK\x05\x06";
  le(end, 0, 4);
  le(end, entries.size(), 2);
  le(end, entries.size(), 2);
  le(end, central.size(), 4);
  le(end, local.size(), 4);
  le(end, 0, 2);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  // The order must be local records, then the directory, then the end record, because the end
  // record's offset points just past the local records.
  const std::string all = local + central + end;
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

// Loads the whole file, overwrites the 4-byte uncompressed size of `name` in its local and central
// headers, then writes the file back.
void ClaimSize(const std::string& path, const std::string& name, std::uint32_t claimed) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  std::string all;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
  std::fclose(f);
  const auto put = [&all, claimed](std::size_t at) {
    for (int i = 0; i < 4; ++i) all[at + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  };
  // A local header keeps its name at offset 30 and the size at 22; a central one at 46 and 24.
  int patched = 0;
  for (const auto& [magic, nameAt, sizeAt] :
       {std::tuple<std::string, std::size_t, std::size_t>{"PK\x03\x04", 30, 22},
        {"PK\x01\x02", 46, 24}}) {
    // Tries every occurrence of the signature, including any that fall inside entry data. Only
    // matches followed by the name at the right offset are patched.
    for (std::size_t at = all.find(magic); at != std::string::npos; at = all.find(magic, at + 1)) {
      // Compares only name.size() bytes, so an entry whose name merely begins with `name` also
      // matches.
      if (all.compare(at + nameAt, name.size(), name) == 0) {
        put(at + sizeAt);
        ++patched;
      }
    }
  }
  // Any match count other than two (one local and one central header in the expected case) throws
  // before the file is rewritten.
  if (patched != 2) throw std::runtime_error("no single entry " + name + " in " + path);
  f = std::fopen(path.c_str(), "wb");
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

// Reads each entry by index, using the size from zip_stat_index. A name seen twice keeps the later
// data, and an archive that cannot be opened gives an empty map.
std::map<std::string, std::string> ReadZip(const std::string& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return out;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  // zip_discard closes the archive without writing anything back.
  zip_discard(archive);
  return out;
}

std::vector<std::string> ZipNames(const std::string& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return names;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) names.push_back(zip_get_name(archive, i, 0));
  zip_discard(archive);
  return names;
}

// The paths go into the full-path attributes as they are, with no XML escaping.
std::string ContainerXml(const std::vector<std::string>& rootfiles) {
  std::string out =
      "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
      "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>";
  for (const auto& r : rootfiles) {
    out += "<rootfile full-path=\"" + r + "\" media-type=\"application/oebps-package+xml\"/>";
  }
  return out + "</rootfiles></container>";
}

std::string PackageXml(const std::vector<Item>& items, const std::vector<std::string>& spine,
                       const std::string& title, const std::string& language) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opf:package xmlns:opf=\"http://www.idpf.org/"
      "2007/opf\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" version=\"3.0\"><opf:metadata>";
  // An empty title or language leaves that element out entirely.
  if (!title.empty()) out += "<dc:title>" + title + "</dc:title>";
  if (!language.empty()) out += "<dc:language>" + language + "</dc:language>";
  out += "</opf:metadata><opf:manifest>";
  // Hrefs are relative to the package document's folder, and Item's media type defaults to XHTML.
  for (const auto& i : items) {
    out += "<opf:item id=\"" + i.id + "\" href=\"" + i.href + "\" media-type=\"" + i.media_type +
           "\"/>";
  }
  out += "</opf:manifest><opf:spine>";
  // Spine order is reading order, and each entry becomes an itemref naming a manifest id.
  for (const auto& s : spine) out += "<opf:itemref idref=\"" + s + "\"/>";
  return out + "</opf:spine></opf:package>";
}

// The body is inserted unescaped, so callers pass ready-made XHTML markup.
std::string ChapterXhtml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/"
         "xhtml\"><head><title>t</title><style>p{}</style></head><body>" +
         body + "</body></html>";
}

void WriteBook(const std::string& path, const std::vector<std::string>& bodies,
               const std::vector<ZipEntry>& extra, const std::string& title,
               const std::string& language) {
  std::vector<Item> items;
  std::vector<std::string> spine;
  // mimetype comes first so that WriteZip stores it uncompressed, as EPUB requires of that entry.
  std::vector<ZipEntry> entries = {{"mimetype", "application/epub+zip"},
                                   {"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})}};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Chapters count from 1. The first body becomes item c1 at OEBPS/Text/ch1.xhtml, and its href
    // is relative to OEBPS/content.opf.
    const std::string n = std::to_string(i + 1);
    items.push_back({"c" + n, "Text/ch" + n + ".xhtml"});
    spine.push_back("c" + n);
    entries.push_back({"OEBPS/Text/ch" + n + ".xhtml", ChapterXhtml(bodies[i])});
  }
  entries.push_back({"OEBPS/content.opf", PackageXml(items, spine, title, language)});
  // Extra entries go last. One that reuses a name already listed makes WriteZip throw.
  for (const auto& e : extra) entries.push_back(e);
  WriteZip(path, entries);
}

CheckResult RunEpubcheck(const std::string& path) {
  CheckResult r;
  // The jar is run through java: /usr/bin/epubcheck is a bare link to it, which only starts where
  // the kernel is set up to run jar files.
  const std::string cmd = "java -jar /usr/share/java/epubcheck.jar '" + path + "' 2>&1";
  // Standard error is merged into the pipe, so output holds epubcheck's messages as well as its
  // report. The path sits inside single quotes for the shell.
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  const int status = pclose(p);
  // code stays -1 when popen fails or when the process ends by a signal instead of exiting.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string NavTocLines(const std::string& nav) {
  pugi::xml_document doc;
  // A document pugixml cannot parse gives a message plus the raw input, which then appears in any
  // failing comparison.
  if (!doc.load_string(nav.c_str())) return "unreadable navigation document:\n" + nav;
  std::string out;
  // local-name() ignores namespaces, so links inside an XHTML-namespaced nav still match.
  for (const auto& a : doc.select_nodes("//*[local-name()='nav']//*[local-name()='a']")) {
    int depth = 0;
    // Counts ancestors named exactly "ol", starting from the link itself. A link in nav > ol > li
    // gives 1, and one inside a nested ol gives 2.
    for (pugi::xml_node n = a.node(); n; n = n.parent()) depth += std::string(n.name()) == "ol";
    // text() gives only the link's first text child, so a title wrapped in another element comes
    // out empty.
    out += std::to_string(depth) + " " + a.node().text().get() + " -> " +
           a.node().attribute("href").value() + "\n";
  }
  return out;
}

std::string TinyPng() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
      0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // Passing the length explicitly keeps the embedded zero bytes that a C-string conversion would
  // cut off.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace transmuto::testing
