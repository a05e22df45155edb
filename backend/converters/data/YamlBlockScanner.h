#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transmuto {

// Writes YAML `text` as JSON exactly as WriteYamlEventsAsJson does, for the plain block documents
// that most files are (and that our own YAML writer gives): block mappings and sequences
// indented with spaces, every key and scalar on one line, plain, single- or double-quoted, empty
// "[]" and "{}", and whole-line comments. Returns false, with `out` unspecified, for anything
// else (other flow collections, anchors, aliases, tags, block and multi-line scalars, comments
// after a value, directives and document markers, tabs, carriage returns, characters YAML does
// not allow, text that is not UTF-8) and for what the JSON writer leaves to the tree; the caller
// then reads the text with libfyaml. It exists for speed: libfyaml's general scanner takes most
// of the time of a conversion, and this subset can be read line by line.
bool WriteBlockYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out);

}  // namespace transmuto
