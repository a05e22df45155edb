/*
 * Decides which parts of an HTML element may go into an EPUB content document. RuleFor maps each
 * gumbo tag either to a kept Rule or to a dropped one. A kept Rule carries an output name (often a
 * different element), the kind of content the element counts as, and the content model it accepts.
 * Tags not listed get a default Rule. AppendAllowedAttributes then writes only the attributes and
 * values accepted for that output name.
 */
#include "backend/converters/ebook/XhtmlRules.h"

#include <cctype>
#include <initializer_list>
#include <string_view>

#include "backend/utils/XmlEscape.h"

namespace transmuto::xhtml {

namespace {

// The helpers fill Rule in the order action, name, kind, model. Phrasing and flow elements accept
// content of their own kind.
Rule keep(const char* name, Kind kind, Model model) { return {Action::kKeep, name, kind, model}; }
Rule phrasing(const char* name) { return keep(name, Kind::kPhrasing, Model::kPhrasing); }
Rule flow(const char* name) { return keep(name, Kind::kFlow, Model::kFlow); }
// A dropped element has no name and an empty model.
Rule drop() { return {Action::kDrop, nullptr, Kind::kPhrasing, Model::kEmpty}; }

}  // namespace

// The elements an EPUB content document may hold, their content models reduced to what the
// validator checks in practice, and the obsolete or scripted elements mapped or dropped.
Rule RuleFor(GumboTag tag) {
  // Obsolete or rarer tags are written as a close modern element: acronym as abbr, tt as code,
  // strike as s, font, big and time as span, legend as p, listing, xmp and plaintext as pre, dir
  // and menu as ul.
  switch (tag) {
    case GUMBO_TAG_A:
      return phrasing("a");
    case GUMBO_TAG_ABBR:
      return phrasing("abbr");
    case GUMBO_TAG_ACRONYM:
      return phrasing("abbr");
    case GUMBO_TAG_B:
      return phrasing("b");
    case GUMBO_TAG_BDI:
      return phrasing("bdi");
    case GUMBO_TAG_CITE:
      return phrasing("cite");
    case GUMBO_TAG_CODE:
      return phrasing("code");
    case GUMBO_TAG_TT:
      return phrasing("code");
    case GUMBO_TAG_DFN:
      return phrasing("dfn");
    case GUMBO_TAG_EM:
      return phrasing("em");
    case GUMBO_TAG_I:
      return phrasing("i");
    case GUMBO_TAG_KBD:
      return phrasing("kbd");
    case GUMBO_TAG_MARK:
      return phrasing("mark");
    case GUMBO_TAG_Q:
      return phrasing("q");
    case GUMBO_TAG_S:
      return phrasing("s");
    case GUMBO_TAG_STRIKE:
      return phrasing("s");
    case GUMBO_TAG_SAMP:
      return phrasing("samp");
    case GUMBO_TAG_SMALL:
      return phrasing("small");
    case GUMBO_TAG_STRONG:
      return phrasing("strong");
    case GUMBO_TAG_SUB:
      return phrasing("sub");
    case GUMBO_TAG_SUP:
      return phrasing("sup");
    case GUMBO_TAG_U:
      return phrasing("u");
    case GUMBO_TAG_VAR:
      return phrasing("var");
    case GUMBO_TAG_DEL:
      return phrasing("del");
    case GUMBO_TAG_INS:
      return phrasing("ins");
    case GUMBO_TAG_RUBY:
      return phrasing("ruby");
    case GUMBO_TAG_RT:
      return phrasing("rt");
    case GUMBO_TAG_RP:
      return phrasing("rp");
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLINK:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_OUTPUT:
      return phrasing("span");
    case GUMBO_TAG_BR:
      return keep("br", Kind::kPhrasing, Model::kEmpty);
    case GUMBO_TAG_WBR:
      return keep("wbr", Kind::kPhrasing, Model::kEmpty);
    case GUMBO_TAG_IMG:
      return keep("img", Kind::kPhrasing, Model::kEmpty);
    case GUMBO_TAG_INPUT:
      return keep("input", Kind::kPhrasing, Model::kEmpty);
    case GUMBO_TAG_HR:
      return keep("hr", Kind::kFlow, Model::kEmpty);

    // Paragraphs and headings count as flow content but accept only phrasing content.
    case GUMBO_TAG_P:
      return keep("p", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_LEGEND:
      return keep("p", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H1:
      return keep("h1", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H2:
      return keep("h2", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H3:
      return keep("h3", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H4:
      return keep("h4", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H5:
      return keep("h5", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_H6:
      return keep("h6", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      return keep("pre", Kind::kFlow, Model::kPhrasing);
    case GUMBO_TAG_SECTION:
      return flow("section");
    case GUMBO_TAG_ARTICLE:
      return flow("article");
    case GUMBO_TAG_ASIDE:
      return flow("aside");
    case GUMBO_TAG_NAV:
      return flow("nav");
    case GUMBO_TAG_HEADER:
      return flow("header");
    case GUMBO_TAG_FOOTER:
      return flow("footer");
    case GUMBO_TAG_BLOCKQUOTE:
      return flow("blockquote");
    case GUMBO_TAG_FIGURE:
      return flow("figure");
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FORM:
      return flow("div");
    case GUMBO_TAG_FIGCAPTION:
      // Figcaption, list items, definition parts and table parts get kinds of their own, so their
      // parent's model can require them.
      return keep("figcaption", Kind::kFigCaption, Model::kFlow);

    case GUMBO_TAG_UL:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
      return keep("ul", Kind::kFlow, Model::kList);
    case GUMBO_TAG_OL:
      return keep("ol", Kind::kFlow, Model::kList);
    case GUMBO_TAG_LI:
      return keep("li", Kind::kListItem, Model::kFlow);
    case GUMBO_TAG_DL:
      return keep("dl", Kind::kFlow, Model::kDefList);
    case GUMBO_TAG_DT:
      return keep("dt", Kind::kDefTerm, Model::kPhrasing);
    case GUMBO_TAG_DD:
      return keep("dd", Kind::kDefDesc, Model::kFlow);

    case GUMBO_TAG_TABLE:
      return keep("table", Kind::kFlow, Model::kTable);
    case GUMBO_TAG_CAPTION:
      return keep("caption", Kind::kCaption, Model::kFlow);
    case GUMBO_TAG_COLGROUP:
      return keep("colgroup", Kind::kColGroup, Model::kColGroup);
    case GUMBO_TAG_COL:
      return keep("col", Kind::kCol, Model::kEmpty);
    case GUMBO_TAG_THEAD:
      return keep("thead", Kind::kRowGroup, Model::kRowGroup);
    case GUMBO_TAG_TBODY:
      return keep("tbody", Kind::kRowGroup, Model::kRowGroup);
    case GUMBO_TAG_TFOOT:
      return keep("tfoot", Kind::kRowGroup, Model::kRowGroup);
    case GUMBO_TAG_TR:
      return keep("tr", Kind::kRow, Model::kRow);
    case GUMBO_TAG_TD:
      return keep("td", Kind::kCell, Model::kFlow);
    case GUMBO_TAG_TH:
      return keep("th", Kind::kCell, Model::kFlow);

    // Scripted, embedded, form-control and head-only elements are dropped, along with SVG and
    // MathML.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
      return drop();
    default:
      return {};
  }
}

}  // namespace transmuto::xhtml

namespace transmuto::xhtml {

namespace {

// Accepts 1 to 6 digits, with one leading '-' when `allow_sign`. `positive` also rejects all
// zeros. Examples: "-3" passes when a sign is allowed, "+3" and "1234567" never pass, and "0" or
// "000" fail when `positive` is set.
bool isNumber(std::string_view s, bool allow_sign, bool positive) {
  if (allow_sign && !s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 6) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !positive || s.find_first_not_of('0') != std::string_view::npos;
}

bool isOneOf(std::string_view s, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (s == v) return true;
  }
  return false;
}

// Accepts letters, digits and hyphens only, as in "en-GB".
bool isLanguageTag(std::string_view s) {
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// Whether `attr` with `value` may stand on the element written as `element`.
bool allowed(std::string_view element, std::string_view attr, std::string_view value, bool in_ol) {
  // class, title, lang and dir are checked before the element, so they are kept on any element,
  // img included.
  if (attr == "class" || attr == "title") return true;
  if (attr == "lang") return isLanguageTag(value);
  if (attr == "dir") return isOneOf(value, {"ltr", "rtl", "auto"});
  // img keeps width and height only as plain non-negative integers; "50%" and "10px" are rejected.
  if (element == "img")
    return (attr == "width" || attr == "height") && isNumber(value, false, false);
  if (element == "ol") {
    if (attr == "start") return isNumber(value, true, false);
    if (attr == "type") return isOneOf(value, {"1", "a", "A", "i", "I"});
    return false;
  }
  // A value on li is kept only inside an ol.
  if (element == "li") return in_ol && attr == "value" && isNumber(value, true, false);
  if (element == "td" || element == "th") {
    // colspan and rowspan must be at least 1, and scope is kept only on th.
    if (attr == "colspan" || attr == "rowspan") return isNumber(value, false, true);
    return element == "th" && attr == "scope" &&
           isOneOf(value, {"row", "col", "rowgroup", "colgroup"});
  }
  if (element == "col" || element == "colgroup")
    return attr == "span" && isNumber(value, false, true);
  // Every other attribute is dropped.
  return false;
}

}  // namespace

// `name` is the output element name, so attributes are checked against it: a tt is checked as
// code.
void AppendAllowedAttributes(const GumboNode* node, const char* name, bool in_ol,
                             std::string& out) {
  const std::string_view element = name;
  const GumboVector& attrs = node->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    // Attributes in a namespace, such as xlink, xml or xmlns, are skipped.
    if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    const std::string_view key = attr->name;
    // These boolean attributes are written with their own name as the value, whatever the source
    // value, because XML attributes need a value: reversed="reversed", checked="checked".
    if (element == "ol" && key == "reversed") {
      out += " reversed=\"reversed\"";
    } else if (element == "input" && (key == "checked" || key == "disabled")) {
      out += ' ';
      out += key;
      out += "=\"";
      out += key;
      out += '"';
    } else if (allowed(element, key, attr->value, in_ol)) {
      out += ' ';
      out += key;
      out += "=\"";
      AppendXmlEscaped(out, attr->value, XmlQuotes::kDouble);
      out += '"';
    }
  }
  // Every input is written as a checkbox. Its original type never passes `allowed`, so type
  // appears only once.
  if (element == "input") out += " type=\"checkbox\"";
}

}  // namespace transmuto::xhtml
