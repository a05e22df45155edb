#pragma once

#include <string_view>
#include <vector>

#include "backend/converters/markdown/MarkdownEvents.h"

namespace transmuto {

// One part of a definition list made from a paragraph: a term or a definition, covering the
// recorded inline events [first, last).
struct DefinitionPart {
  MdBlock kind;  // kTerm or kDefinition
  std::size_t first;
  std::size_t last;
};

// Definition lists, written as
//
//   Term
//   : Definition
//
// arrive from the parser as one paragraph whose later lines start with ": ". Splits the
// paragraph's inline events into its parts, or returns nothing when the paragraph is not a
// definition list: its first line must be a term and some later line a definition. A line that
// follows a definition without ": " continues that definition. Lines end at soft breaks outside
// any span; each definition's first text still starts with its ": " (see StripDefinitionMarker).
std::vector<DefinitionPart> SplitDefinitionList(const std::vector<MdInlineEvent>& events,
                                                std::string_view arena);

// Removes the leading ":" and the blanks after it from a definition's first text.
std::string_view StripDefinitionMarker(std::string_view text);

}  // namespace transmuto
