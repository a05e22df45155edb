#pragma once

#include <gumbo.h>

#include <string>

namespace transmuto::xhtml {

// What may stand inside an element.
enum class Model { kPhrasing, kFlow, kList, kDefList, kTable, kRowGroup, kRow, kColGroup, kEmpty };

// What an element is, as content of its parent.
enum class Kind {
  kPhrasing,
  kFlow,
  kListItem,
  kDefTerm,
  kDefDesc,
  kFigCaption,
  kCaption,
  kColGroup,
  kCol,
  kRowGroup,
  kRow,
  kCell,
};

enum class Action { kKeep, kUnwrap, kDrop };

// How one HTML element is written into EPUB content.
struct Rule {
  Action action = Action::kUnwrap;
  const char* name = nullptr;  // the element written (may differ from the input's)
  Kind kind = Kind::kPhrasing;
  Model model = Model::kPhrasing;
};

// The rule for an element of the HTML namespace.
Rule RuleFor(GumboTag tag);

// Appends ` name="value"` for each attribute that the element written as `name` may carry with
// the value it has: class, title, lang, dir everywhere; the numbers and choices of lists,
// tables and images; checkbox states. Not id, href, src or alt, which the caller handles.
// `in_ol`: the element stands in an ordered list (a li's value counts only there).
void AppendAllowedAttributes(const GumboNode* node, const char* name, bool in_ol, std::string& out);

}  // namespace transmuto::xhtml
