#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transmuto {

// Writes YAML `text` as JSON exactly as WriteYamlEventsAsJson does, for the block documents
// that most files are (our own YAML writer's, PyYAML's and yq's, hand-kept configuration):
// block mappings and sequences indented with spaces; plain, single- and double-quoted scalars,
// also folded over several lines; literal and folded block scalars with clip or strip chomping;
// flow collections, also over several lines; anchors and aliases with simple names (letters,
// digits, '_', '-'); whole-line comments and comments after values. Returns false, with `out`
// unspecified, for anything else (comments inside flow collections, tags, "?" keys, anchors on
// keys, keep chomping and indentation indicators, directives and document markers, tabs,
// carriage returns, characters YAML does not allow, text that is not UTF-8) and for what the
// JSON writer leaves to the tree; the caller then reads the text with libfyaml. It exists for
// speed: libfyaml's general scanner takes most of the time of a conversion, and this subset can
// be read line by line.
bool WriteBlockYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out);

}  // namespace transmuto
