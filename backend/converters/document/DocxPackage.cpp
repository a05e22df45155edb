/*
 * Assembles a Word package from a DocxBody: it builds the content types, the package and document
 * relationships, the styles, the numbering part and the document part as XML strings, zips them
 * into an in-memory archive through Zip(), reads the bytes back, zeroes every entry's date and
 * time and writes the result to the output file. The ids must agree with DocxBodyWriter: rId1 is
 * the styles part, rId2 the numbering part, hyperlink i is rId(i + 3), and list i is numbering
 * instance i + 1. The numbering part, with its relationship and content type, appears only when
 * the body has lists.
 */
#include "backend/converters/document/DocxPackage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/utils/FileIO.h"
#include "backend/utils/XmlEscape.h"
#include "backend/utils/ZipLibrary.h"

namespace transmuto {

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A fast deflate level: the XML compresses well anyway and the body can be large.
constexpr zip_uint32_t kDeflateLevel = 1;

std::string zipErrorText(zip_error_t* error) {
  // Takes the message, then releases the error, so the error is not used after this call.
  std::string text = Zip().error_strerror(error);
  Zip().error_fini(error);
  return text;
}

// Builds one paragraph style. Normal is marked as the default and every other style is based on
// Normal, so it inherits Normal's size unless its rpr sets one; an empty ppr or rpr leaves that
// element out.
std::string style(std::string_view id, std::string_view name, std::string_view ppr,
                  std::string_view rpr) {
  std::string s = "  <w:style w:type=\"paragraph\"";
  if (id == "Normal") s += " w:default=\"1\"";
  s += " w:styleId=\"" + std::string(id) + "\">\n    <w:name w:val=\"" + std::string(name) +
       "\"/>\n";
  if (id != "Normal") s += "    <w:basedOn w:val=\"Normal\"/>\n";
  if (!ppr.empty()) s += "    <w:pPr>" + std::string(ppr) + "</w:pPr>\n";
  if (!rpr.empty()) s += "    <w:rPr>" + std::string(rpr) + "</w:rPr>\n";
  return s + "  </w:style>\n";
}

// Spacing is in twentieths of a point and sizes in half-points: heading(1, 480, 120, 48) gives 24
// pt before, 6 pt after and 24 pt bold text.
std::string heading(int level, int before, int after, int size) {
  const std::string n = std::to_string(level);
  const std::string sz = std::to_string(size);
  return style("Heading" + n, "Heading " + n,
               "<w:spacing w:before=\"" + std::to_string(before) + "\" w:after=\"" +
                   std::to_string(after) + "\"/>",
               "<w:b/><w:sz w:val=\"" + sz + "\"/><w:szCs w:val=\"" + sz + "\"/>");
}

// Relationship targets: characters that are not allowed in an address are percent-encoded, the
// rest XML-escaped.
std::string relationshipTarget(std::string_view href) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Bytes 0x80 and up pass unchanged, so UTF-8 in a link stays as it is; space, controls, DEL and
  // the listed delimiters become %XX, so "a b" gives "a%20b".
  for (char ch : href) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == '^' ||
        ch == '`' || ch == '{' || ch == '|' || ch == '}') {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    } else {
      encoded += ch;
    }
  }
  std::string out;
  // XML escaping comes after percent-encoding, so an '&' in a query is written as &amp; and reads
  // back as '&'.
  AppendXmlEscaped(out, encoded, XmlQuotes::kBoth);
  return out;
}

std::string numberingLevels(bool ordered) {
  std::string s;
  // Nine levels, 0-8, the range DocxBodyWriter caps list levels to.
  for (int level = 0; level < 9; ++level) {
    const std::string l = std::to_string(level);
    s += "    <w:lvl w:ilvl=\"" + l + "\">\n      <w:start w:val=\"1\"/>\n";
    if (ordered) {
      // "%N." shows level N's counter followed by a dot, so level 0 reads 1., 2., 3.
      s += "      <w:numFmt w:val=\"decimal\"/>\n      <w:lvlText w:val=\"%" +
           std::to_string(level + 1) + ".\"/>\n";
    } else {
      s += "      <w:numFmt w:val=\"bullet\"/>\n      <w:lvlText w:val=\"";
      // Bullets alternate between a filled and a hollow dot by depth.
      s += level % 2 == 0 ? "\xE2\x80\xA2" : "\xE2\x97\xA6";  // U+2022, U+25E6
      s += "\"/>\n";
    }
    // Level indent is 720 * (level + 1) with 360 hanging; DocxBodyWriter writes its own indent
    // only when its depth differs from level + 1.
    s += "      <w:lvlJc w:val=\"left\"/>\n      <w:pPr><w:ind w:left=\"" +
         std::to_string(720 * (level + 1)) + "\" w:hanging=\"360\"/></w:pPr>\n    </w:lvl>\n";
  }
  return s;
}

}  // namespace

std::string ContentTypesXml(bool numbering) {
  std::string s(kDeclaration);
  s +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
      "  <Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
      "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
      "  <Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
      "  <Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
  // The override is listed only when word/numbering.xml is added to the package.
  if (numbering) {
    s += "\n  <Override PartName=\"/word/numbering.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>";
  }
  return s + "\n</Types>";
}

std::string PackageRelsXml() {
  std::string s(kDeclaration);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  s += "  <Relationship Id=\"rId1\" Type=\"" + std::string(kRelTypes) +
       "officeDocument\" Target=\"word/document.xml\"/>\n";
  return s + "</Relationships>";
}

std::string DocumentRelsXml(const DocxBody& body) {
  std::string s(kDeclaration);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  s += "  <Relationship Id=\"rId1\" Type=\"" + std::string(kRelTypes) +
       "styles\" Target=\"styles.xml\"/>\n";
  // rId2 stays reserved even without lists, so hyperlink ids start at rId3 either way.
  if (!body.lists.empty()) {
    s += "  <Relationship Id=\"rId2\" Type=\"" + std::string(kRelTypes) +
         "numbering\" Target=\"numbering.xml\"/>\n";
  }
  for (std::size_t i = 0; i < body.hyperlinks.size(); ++i) {
    // TargetMode External marks these as addresses outside the package.
    s += "  <Relationship Id=\"rId" + std::to_string(i + 3) + "\" Type=\"" +
         std::string(kRelTypes) + "hyperlink\" Target=\"" + relationshipTarget(body.hyperlinks[i]) +
         "\" TargetMode=\"External\"/>\n";
  }
  return s + "</Relationships>";
}

std::string StylesXml() {
  std::string s(kDeclaration);
  s += "<w:styles xmlns:w=\"" + std::string(kWordNs) + "\">\n";
  // Normal text is 12 pt (24 half-points).
  s += style("Normal", "Normal", "", "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>");
  s += heading(1, 480, 120, 48);
  s += heading(2, 360, 120, 36);
  s += heading(3, 280, 80, 28);
  s += heading(4, 240, 60, 24);
  s += heading(5, 200, 40, 22);
  s += heading(6, 200, 40, 20);
  s += style("ListParagraph", "List Paragraph", "<w:ind w:left=\"720\"/>", "");
  // The schema puts the border before the indentation inside w:pPr.
  s += style("Quote", "Quote",
             "<w:pBdr><w:left w:val=\"single\" w:sz=\"18\" w:space=\"4\" "
             "w:color=\"CCCCCC\"/></w:pBdr><w:ind w:left=\"720\"/>",
             "<w:i/><w:color w:val=\"666666\"/>");
  s += style("Code", "Code", "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F5F5\"/>",
             "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:sz w:val=\"20\"/>");
  return s + "</w:styles>";
}

std::string NumberingXml(const DocxBody& body) {
  std::string s(kDeclaration);
  s += "<w:numbering xmlns:w=\"" + std::string(kWordNs) + "\">\n";
  // Abstract definition 0 holds bullets and 1 decimal numbers; each list instance below picks one
  // by its ordered flag.
  for (int ordered = 0; ordered < 2; ++ordered) {
    s += "  <w:abstractNum w:abstractNumId=\"" + std::to_string(ordered) +
         "\">\n    <w:multiLevelType w:val=\"hybridMultilevel\"/>\n";
    s += numberingLevels(ordered == 1);
    s += "  </w:abstractNum>\n";
  }
  // One instance per list, so that every list counts from 1 while an outer list goes on
  // counting after a list nested in it.
  for (std::size_t i = 0; i < body.lists.size(); ++i) {
    const std::string level = std::to_string(body.lists[i].level);
    s += "  <w:num w:numId=\"" + std::to_string(i + 1) + "\">\n    <w:abstractNumId w:val=\"";
    s += body.lists[i].ordered ? "1" : "0";
    s += "\"/>\n    <w:lvlOverride w:ilvl=\"" + level +
         "\">\n      <w:startOverride w:val=\"1\"/>\n    </w:lvlOverride>\n  </w:num>\n";
  }
  return s + "</w:numbering>";
}

std::string DocumentXmlHead(const DocxBody& body) {
  std::string s(kDeclaration);
  s += "<w:document xmlns:w=\"" + std::string(kWordNs) + "\"";
  // The r namespace is declared only when some w:hyperlink uses r:id.
  if (!body.hyperlinks.empty()) s += " xmlns:r=\"" + std::string(kRelNs) + "\"";
  return s + ">\n  <w:body>\n    ";
}

std::string_view DocumentXmlTail() {
  // Letter size, 12240 by 15840 twentieths (8.5 by 11 inches), with 1440 (one inch) margins,
  // leaving the 9360 text width that DocxBodyWriter divides among table columns.
  return "\n    <w:sectPr>\n"
         "      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
         "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>\n"
         "    </w:sectPr>\n"
         "  </w:body>\n"
         "</w:document>";
}

Error addFileToZip(zip_t* archive, const std::string& name, std::string_view content) {
  // With freep 0 the archive neither copies nor frees the buffer and reads it only at close, so
  // the string must outlive zip_close.
  zip_source_t* source = Zip().source_buffer(archive, content.data(), content.size(), 0);
  if (source == nullptr) return Error::Make(Zip().strerror(archive));
  const zip_int64_t index = Zip().file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A failed add leaves the source with the caller, so it is freed here.
    Zip().source_free(source);
    return Error::Make(Zip().strerror(archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (Zip().set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      Zip().file_set_dostime(archive, i, 0, 0, 0) != 0) {
    return Error::Make(Zip().strerror(archive));
  }
  return {};
}

namespace {

// document.xml as three pieces, added without joining them into one more copy of the body.
Error addDocumentXml(zip_t* archive, const std::string& head, const DocxBody& body) {
  const std::string_view tail = DocumentXmlTail();
  // The fragment type takes non-const pointers; head, body.xml and the static tail all stay alive
  // until the archive is closed.
  const std::array<zip_buffer_fragment_t, 3> pieces = {{
      {reinterpret_cast<zip_uint8_t*>(const_cast<char*>(head.data())), head.size()},
      {reinterpret_cast<zip_uint8_t*>(const_cast<char*>(body.xml.data())), body.xml.size()},
      {reinterpret_cast<zip_uint8_t*>(const_cast<char*>(tail.data())), tail.size()},
  }};
  zip_source_t* source = Zip().source_buffer_fragment(archive, pieces.data(), pieces.size(), 0);
  if (source == nullptr) return Error::Make(Zip().strerror(archive));
  const zip_int64_t index = Zip().file_add(archive, "word/document.xml", source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    Zip().source_free(source);
    return Error::Make(Zip().strerror(archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (Zip().set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      Zip().file_set_dostime(archive, i, 0, 0, 0) != 0) {
    return Error::Make(Zip().strerror(archive));
  }
  return {};
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Little-endian: bytes at+3 down to at are shifted in, most significant first.
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// Sets the date and time fields of every entry, in its local header and in the central
// directory, to zero. libzip keeps entry times as calendar times and always writes some valid
// date, so the zero fields are set on the finished archive; no checksum covers them.
Error zeroEntryTimes(std::string& zip) {
  constexpr std::size_t kEndSize = 22;
  // The end record is 22 bytes when there is no comment, so its signature sits exactly 22 bytes
  // from the end.
  if (zip.size() < kEndSize || le32(zip, zip.size() - kEndSize) != 0x06054b50) {
    return Error::Make("unexpected archive layout");  // we write no archive comment
  }
  const std::size_t end = zip.size() - kEndSize;
  // Offset 10 of the end record holds the total entry count and offset 16 the central directory's
  // start.
  const std::size_t entries = le16(zip, end + 10);
  std::size_t at = le32(zip, end + 16);
  for (std::size_t i = 0; i < entries; ++i) {
    // Each central directory header has 46 fixed bytes and must end before the end record.
    if (at + 46 > end || le32(zip, at) != 0x02014b50)
      return Error::Make("unexpected archive layout");
    // Offset 42 of the central header points to the entry's local header, checked for its 30 fixed
    // bytes and signature.
    const std::size_t local = le32(zip, at + 42);
    if (local + 30 > zip.size() || le32(zip, local) != 0x04034b50) {
      return Error::Make("unexpected archive layout");
    }
    // Time and date are four bytes at offset 12 of the central header and offset 10 of the local
    // header.
    std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
    std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(local + 10), 4, '\0');
    // The next header follows the name, extra field and comment, whose lengths sit at offsets 28,
    // 30 and 32.
    at += 46 + le16(zip, at + 28) + le16(zip, at + 30) + le16(zip, at + 32);
  }
  return {};
}

// The bytes of a closed in-memory archive.
ErrorOr<std::string> readBack(zip_source_t* source) {
  zip_stat_t st;
  if (Zip().source_open(source) != 0)
    return Error::Make(Zip().error_strerror(Zip().source_error(source)));
  std::string bytes;
  // The size is only a hint for reserve; reading stops at the end of data either way.
  if (Zip().source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    bytes.reserve(st.size);
  }
  std::array<char, 1 << 16> chunk;
  zip_int64_t n;
  // Reads 64 KiB at a time until source_read returns 0 at the end or a negative value on failure,
  // which is reported after closing.
  while ((n = Zip().source_read(source, chunk.data(), chunk.size())) > 0) {
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  Zip().source_close(source);
  if (n < 0) return Error::Make(Zip().error_strerror(Zip().source_error(source)));
  return bytes;
}

}  // namespace

Error createDocx(const std::string& output, const DocxBody& body) {
  if (Error err = RequireZipLibrary()) return err;
  const bool numbering = !body.lists.empty();
  // Every part stays alive until the archive is closed: entries are read only then.
  const std::string content_types = ContentTypesXml(numbering);
  const std::string package_rels = PackageRelsXml();
  const std::string document_rels = DocumentRelsXml(body);
  const std::string styles = StylesXml();
  const std::string head = DocumentXmlHead(body);
  // Empty when there are no lists; it is then never added.
  const std::string numbering_xml = numbering ? NumberingXml(body) : std::string();

  zip_error_t error;
  Zip().error_init(&error);
  // An empty growable buffer that the archive writes into.
  zip_source_t* memory = Zip().source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) return Error::Make(zipErrorText(&error));
  zip_t* archive = Zip().open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // The archive did not take the source, so it is freed here.
    Zip().source_free(memory);
    return Error::Make(zipErrorText(&error));
  }
  Zip().error_fini(&error);
  // source_keep adds a reference so closing the archive, which releases its source, leaves the
  // buffer to read back; keep drops that reference on every return.
  Zip().source_keep(memory);  // read back after zip_close
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(memory, Zip().source_free);

  // Parts are added in this order; the first failure skips all later adds.
  Error err = addFileToZip(archive, "[Content_Types].xml", content_types);
  if (!err) err = addFileToZip(archive, "_rels/.rels", package_rels);
  if (!err) err = addFileToZip(archive, "word/_rels/document.xml.rels", document_rels);
  if (!err) err = addFileToZip(archive, "word/styles.xml", styles);
  if (!err) err = addDocumentXml(archive, head, body);
  if (!err && numbering) err = addFileToZip(archive, "word/numbering.xml", numbering_xml);
  if (err) {
    // discard drops the archive without writing anything.
    Zip().discard(archive);
    return err;
  }
  if (Zip().close(archive) != 0) {
    Error closing = Error::Make(Zip().strerror(archive));
    Zip().discard(archive);
    return closing;
  }
  auto bytes = readBack(memory);
  if (!bytes.ok()) return bytes.error();
  // The times are zeroed in the finished bytes, before they reach the file.
  if (Error zeroing = zeroEntryTimes(*bytes)) return zeroing;
  return WriteWholeFile(output, *bytes);
}

}  // namespace transmuto
