#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transmuto {

// Writes the first YAML document of `text` into `out` as indented JSON straight from the
// parser's events, without a tree: the bytes WriteIndentedJson gives for ParseYaml's tree of
// the same text (scalars typed alike, keys in byte order, the same node budget and depth
// limit). Returns false, with `out` unspecified, for what only the tree handles: an alias, a
// "<<" merge key, a mapping key that is not a string, a number JSON cannot hold, and every
// error, whose text the tree path gives. Only a mapping's entries are buffered, to be sorted.
bool WriteYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out);

// The same from libfyaml's events alone, for any YAML; WriteYamlAsJson first tries the faster
// scanner of plain block documents (YamlBlockScanner.h).
bool WriteYamlEventsAsJson(std::string_view text, std::size_t max_nodes, std::string& out);

}  // namespace transmuto
