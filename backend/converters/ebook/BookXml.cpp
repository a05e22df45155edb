/*
 * Reads a book's container, package and navigation XML by local names, so namespace prefixes do
 * not matter. ParseBookXml loads a document with its declaration kept, so the declared encoding
 * can be checked; any encoding other than UTF-8 is refused. The lookup helpers then find elements
 * and attributes by the part of their name after the last colon.
 */
#include "backend/converters/ebook/BookXml.h"

#include <cctype>
#include <cstring>

namespace transmuto {

std::string_view LocalName(const char* name) {
  // Cuts at the last colon: "opf:item" gives "item", and a name without a colon is returned whole.
  const char* colon = std::strrchr(name, ':');
  return colon == nullptr ? std::string_view(name) : std::string_view(colon + 1);
}

pugi::xml_node ChildElement(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    // Only element nodes are compared, and the first match wins.
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) return c;
  }
  return {};
}

std::vector<pugi::xml_node> ChildElements(const pugi::xml_node& node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) out.push_back(c);
  }
  return out;
}

std::string LocalAttribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    // "epub:type" and "type" both match "type"; the first one in attribute order decides.
    if (LocalName(a.name()) == name) return a.value();
  }
  return {};
}

// Casting to unsigned char keeps UTF-8 bytes above 127 out of the negative range that isspace does
// not accept.
std::string TrimmedText(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

Error ParseBookXml(const std::string& text, pugi::xml_document& doc) {
  // parse_declaration keeps the XML declaration as a node so its encoding can be read. The bytes
  // are decoded as UTF-8 whatever the declaration says.
  const pugi::xml_parse_result result = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!result) {
    return Error::Make(std::string("XML syntax error at byte ") + std::to_string(result.offset) +
                       ": " + result.description());
  }
  const pugi::xml_node declaration = doc.first_child();
  if (declaration.type() == pugi::node_declaration) {
    std::string name = declaration.attribute("encoding").value();
    const std::string encoding = name;
    // The name is compared in lower case and reported as written. "UTF-8" passes; "ISO-8859-1"
    // fails and is quoted in the message as given.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!encoding.empty() && name != "utf-8" && name != "utf8") {
      return Error::Make("XML declares the encoding \"" + encoding + "\"; only UTF-8 is read");
    }
  }
  if (!doc.document_element()) return Error::Make("XML document has no root element");
  return {};
}

}  // namespace transmuto
