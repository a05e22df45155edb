#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// The small XML vocabulary of a book's container, package and navigation documents, which are
// read by local names whatever prefixes the book gives its namespaces.

// Parses a container, package or navigation document: UTF-8 only (a declaration naming another
// encoding is an error), and it must have a root element.
Error ParseBookXml(const std::string& text, pugi::xml_document& doc);

// The part of a qualified name after its prefix.
std::string_view LocalName(const char* name);
// The first child element of that local name, or an empty node.
pugi::xml_node ChildElement(const pugi::xml_node& node, std::string_view name);
// Every child element of that local name, in order.
std::vector<pugi::xml_node> ChildElements(const pugi::xml_node& node, std::string_view name);
// The value of the first attribute of that local name, or empty.
std::string LocalAttribute(const pugi::xml_node& node, std::string_view name);
// `s` without white space at either end.
std::string TrimmedText(std::string_view s);

}  // namespace transmuto
