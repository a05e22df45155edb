/*
 * Splits a paragraph's recorded inline events into term and definition parts in two passes. The
 * first pass finds line starts, meaning the first event and each event after a soft break at span
 * depth zero, and notes whether any later line opens with ": " or ":\t". The second pass turns the
 * lines into parts, folding lines that follow a definition into it. StripDefinitionMarker trims
 * that marker from a definition's text.
 */
#include "backend/converters/markdown/DefinitionLists.h"

namespace transmuto {

namespace {

bool isDefinitionLine(const MdInlineEvent& e, std::string_view arena) {
  // Only plain text counts as a marker, so a line that opens with a span, an entity or code is
  // never a definition.
  if (e.kind != MdInlineEvent::Kind::kText || e.type != static_cast<std::uint8_t>(MdText::kNormal))
    return false;
  const std::string_view t = arena.substr(e.text_off, e.text_len);
  return t.size() >= 2 && t[0] == ':' && (t[1] == ' ' || t[1] == '\t');
}

bool isLineBreak(const MdInlineEvent& e) {
  return e.kind == MdInlineEvent::Kind::kText &&
         e.type == static_cast<std::uint8_t>(MdText::kSoftBreak);
}

}  // namespace

std::vector<DefinitionPart> SplitDefinitionList(const std::vector<MdInlineEvent>& events,
                                                std::string_view arena) {
  // Line starts: the first event and every event after a soft break at span depth zero.
  std::vector<std::size_t> starts;
  std::size_t depth = 0;
  bool any_definition = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind == MdInlineEvent::Kind::kEnter) ++depth;
    if (e.kind == MdInlineEvent::Kind::kLeave && depth > 0) --depth;
    const bool starts_line = i == 0 || (depth == 0 && isLineBreak(events[i - 1]));
    if (!starts_line) continue;
    if (isDefinitionLine(e, arena)) {
      // A paragraph whose first line is a definition has no term, so it is not a list.
      if (i == 0) return {};
      any_definition = true;
    }
    starts.push_back(i);
  }
  if (!any_definition) return {};

  std::vector<DefinitionPart> parts;
  bool seen_definition = false;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t first = starts[k];
    // A line's events end before the soft break that ends it.
    const std::size_t last = k + 1 < starts.size() ? starts[k + 1] - 1 : events.size();
    if (isDefinitionLine(events[first], arena)) {
      seen_definition = true;
      parts.push_back({MdBlock::kDefinition, first, last});
    } else if (seen_definition) {
      // Extending `last` also covers the soft break between the two lines.
      parts.back().last = last;  // a continuation keeps its soft break
    } else {
      parts.push_back({MdBlock::kTerm, first, last});
    }
  }
  return parts;
}

std::string_view StripDefinitionMarker(std::string_view text) {
  // Starts at 1, skipping the ':' that SplitDefinitionList has already checked.
  std::size_t i = 1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

}  // namespace transmuto
