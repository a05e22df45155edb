/*
 * Writes a gumbo tree back to HTML text using an explicit stack instead of recursion. `enter`
 * writes at once any node that needs no end tag: text, comments, CDATA, void elements and images.
 * For other elements and for the document, it writes the start tag (if any) and pushes a Frame.
 * The loop then feeds that frame's children to `enter` one by one and writes the end tag when they
 * run out. Image elements go through the HtmlImagePolicy and never get a frame.
 */
#include "backend/converters/ebook/HtmlSerializer.h"

#include <vector>

#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

bool isVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

bool isRawText(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

// In the xmlns namespace, a plain "xmlns" stays as it is, while any other name gets its prefix
// back: "xlink" becomes "xmlns:xlink".
void appendAttributeName(const GumboAttribute* attr, std::string& out) {
  switch (attr->attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      out += "xlink:";
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      out += "xml:";
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (std::string_view(attr->name) != "xmlns") out += "xmlns:";
      break;
    default:
      break;
  }
  out += attr->name;
}

// Writes an img element under the policy; false when it was left out entirely.
void appendImage(const GumboNode* node, std::string& out, const HtmlImagePolicy& images) {
  // Nothing is written when images are dropped. When the rewrite returns no address, only the
  // escaped alt text is written, or nothing if alt is absent. A missing src is passed to the
  // rewrite as "".
  if (images.drop) return;
  std::optional<std::string_view> src;
  if (images.rewrite) {
    const char* original = Attribute(node, "src");
    src = images.rewrite(original == nullptr ? "" : original);
    if (!src) {
      const char* alt = Attribute(node, "alt");
      if (alt != nullptr) AppendXmlEscaped(out, alt, XmlQuotes::kNone);
      return;
    }
  }
  out += "<img";
  const GumboVector& attrs = node->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    out += ' ';
    appendAttributeName(attr, out);
    out += "=\"";
    // Only the attribute named src takes the rewritten address. Without a rewrite, `src` stays
    // empty and every value is copied.
    if (src && std::string_view(attr->name) == "src") {
      AppendXmlEscaped(out, *src, XmlQuotes::kDouble);
    } else {
      AppendXmlEscaped(out, attr->value, XmlQuotes::kDouble);
    }
    out += '"';
  }
  out += '>';
}

void appendStartTag(const GumboNode* node, const std::string& name, std::string& out) {
  out += '<';
  out += name;
  const GumboVector& attrs = node->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    out += ' ';
    appendAttributeName(attr, out);
    out += "=\"";
    AppendXmlEscaped(out, attr->value, XmlQuotes::kDouble);
    out += '"';
  }
  out += '>';
}

// A node whose end tag is still owed. `next` is the index of its next child to write, and `name`
// is kept for the end tag (empty for the document).
struct Frame {
  const GumboNode* node;
  unsigned next;
  std::string name;
};

}  // namespace

// Each child is written as its own root with its own stack.
void AppendInnerHTML(const GumboNode* node, std::string& out, const HtmlImagePolicy& images) {
  const GumboVector& children = Children(node);
  for (unsigned i = 0; i < children.length; ++i) {
    AppendHTML(static_cast<const GumboNode*>(children.data[i]), out, images);
  }
}

void AppendHTML(const GumboNode* root, std::string& out, const HtmlImagePolicy& images) {
  std::vector<Frame> stack;
  auto enter = [&](const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE: {
        const GumboNode* parent = node->parent;
        // Text inside script, style and the other raw-text elements is written as is, since
        // escaping would change what they contain. Title and textarea are not in that list, so
        // their text is escaped.
        if (parent != nullptr && IsElement(parent) && isRawText(parent->v.element.tag)) {
          out += node->v.text.text;
        } else {
          AppendXmlEscaped(out, node->v.text.text, XmlQuotes::kNone);
        }
        return;
      }
      case GUMBO_NODE_CDATA:
        out += "<![CDATA[";
        out += node->v.text.text;
        out += "]]>";
        return;
      case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += node->v.text.text;
        out += "-->";
        return;
      case GUMBO_NODE_DOCUMENT:
        // The document node has no tags of its own; only its children are walked.
        stack.push_back({node, 0, {}});
        return;
      default:
        break;
    }
    if (node->v.element.tag == GUMBO_TAG_IMG) {
      appendImage(node, out, images);
      return;
    }
    std::string name = TagName(node);
    appendStartTag(node, name, out);
    // Only void elements in the HTML namespace skip the end tag. An element in any other namespace
    // is always closed.
    if (node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(node->v.element.tag)) {
      return;
    }
    stack.push_back({node, 0, std::move(name)});
  };
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector& children = Children(top.node);
    if (top.next < children.length) {
      // `top` is not used after this call, since the push_back inside `enter` may move the stack's
      // elements.
      enter(static_cast<const GumboNode*>(children.data[top.next++]));
      continue;
    }
    if (top.node->type != GUMBO_NODE_DOCUMENT) {
      out += "</";
      out += top.name;
      out += '>';
    }
    stack.pop_back();
  }
}

}  // namespace transmuto
