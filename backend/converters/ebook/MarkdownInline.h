#pragma once

#include <gumbo.h>

#include <string>
#include <vector>

namespace transmuto {

// The content of an element as lines of inline Markdown: emphasis as "*", strong as "**",
// struck text as "~~", code spans, links with their targets, images as "![alt](src)";
// white space collapsed as a browser shows it and Markdown's own characters escaped. A line
// break (br) or a block inside the element starts a new line; empty lines are dropped. Lists
// that are direct children of `node` are left out when `skip_child_lists` (the caller writes
// them). Walks the tree without recursion.
std::vector<std::string> InlineMarkdownLines(const GumboNode* node, bool skip_child_lists);
// The same for a run of sibling nodes.
std::vector<std::string> InlineMarkdownLines(const std::vector<const GumboNode*>& nodes);

// The lines joined into one paragraph: each line break written as a Markdown hard break, and a
// line that Markdown would read as a heading, list item, quote or rule escaped. `indent` goes
// before each continued line.
std::string JoinParagraph(const std::vector<std::string>& lines, const std::string& indent);

// A table as a GFM pipe table: the header is the first row of the table's head, else its
// first row; every row padded to the widest; "|" in cells escaped.
std::string PipeTable(const GumboNode* table);

// True when an img element stands anywhere inside `node`.
bool HasImage(const GumboNode* node);
// The img elements inside `node`, in document order.
std::vector<const GumboNode*> Images(const GumboNode* node);

}  // namespace transmuto
