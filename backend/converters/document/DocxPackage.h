#pragma once

#include <zip.h>

#include <string>
#include <string_view>

#include "backend/converters/document/DocxBodyWriter.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The parts of the Word package around a body. Each starts with the XML declaration line; the
// numbering part and its content type and relationship exist only when the body has lists, the
// relationships namespace on the document only when it has hyperlinks.
std::string ContentTypesXml(bool numbering);
std::string PackageRelsXml();
std::string DocumentRelsXml(const DocxBody& body);
std::string StylesXml();
std::string NumberingXml(const DocxBody& body);
// document.xml is the body between these two pieces.
std::string DocumentXmlHead(const DocxBody& body);
std::string_view DocumentXmlTail();

// Builds the ZIP package in memory (deflate, entries without modification time) and writes it to
// `output` in one piece, so a failure leaves no half-written package.
Error createDocx(const std::string& output, const DocxBody& body);

// Adds one deflated entry without modification time; `content` must outlive the archive.
Error addFileToZip(zip_t* archive, const std::string& name, std::string_view content);

}  // namespace transmuto
