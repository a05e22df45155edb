/*
 * Walks a gumbo subtree without recursion and writes XHTML into the caller's string, using two
 * stacks: Frames for input nodes whose children are still being visited, and Open entries for
 * output elements not yet closed. Each kept element is fitted to the model of the innermost open
 * element by place, which may wrap it in an implicit li or dd, rename it to div, drop it, unwrap
 * it, or lift it out of inline elements that are reopened after it. Ids are claimed in a map that
 * lives across Append calls and records each id's chapter. Links are written as numbered
 * placeholders that index fragments_, so ResolveLinks can only give a target's chapter once the
 * chapter holding that id has been appended.
 */
#include "backend/converters/ebook/XhtmlSerializer.h"

#include <cctype>
#include <cstring>

#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/converters/ebook/XhtmlRules.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

using xhtml::Action;
using xhtml::Kind;
using xhtml::Model;
using xhtml::Rule;

namespace {

// Link placeholders: kLinkStart, the fragment's number, kLinkEnd. Both bytes are control
// characters that AppendXmlEscaped never lets through, so they cannot come from the input.
constexpr char kLinkStart = '\x01';
constexpr char kLinkEnd = '\x02';

// Only the five HTML whitespace characters count, and empty text is blank, so such text directly
// in a list is dropped rather than wrapped.
bool isBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A web or mail address written as a link target, with the characters an address may not hold
// percent-encoded. Anything else (relative paths, javascript:, file:, data: ...) gives nothing.
std::optional<std::string> outsideAddress(std::string_view href) {
  const std::size_t colon = href.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(href.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  if (scheme != "mailto" && href.substr(colon + 1, 2) != "//") return std::nullopt;
  std::string out;
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : href) {
    if (c <= 0x20 || c == 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
      out += '%';
      // The high nibble, then the low one, as uppercase hex; a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// One element written and not yet closed.
struct XhtmlSerializer::Open {
  const char* name;
  std::string attributes;  // without the id, as written again when the element is reopened
  Model model;
  bool written;   // false for a reopened element whose start tag waits for content
  bool implicit;  // a li or dd added around content that needed one
};

// One input node being walked.
struct XhtmlSerializer::Frame {
  const GumboNode* node = nullptr;
  // Index of the next child to enter; Run advances it before entering that child.
  unsigned next = 0;
  bool pushed = false;       // an Open entry belongs to this node
  std::vector<Open> reopen;  // inline elements closed to lift this node out, reopened after it
};

class XhtmlSerializer::Walk {
 public:
  Walk(XhtmlSerializer& owner, std::string& out) : self_(owner), out_(out) {}

  void Run(const GumboNode* root) {
    // enter pushes a frame only for an element whose children must be walked. `top` is not used
    // after enter, because pushing into frames_ may move it.
    enter(root);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const GumboVector& children = Children(top.node);
      if (top.next < children.length) {
        enter(static_cast<const GumboNode*>(children.data[top.next++]));
        continue;
      }
      leave(top);
      frames_.pop_back();
    }
    while (!open_.empty()) closeTop();
  }

 private:
  // An empty stack counts as flow, so content at the top level may hold blocks.
  Model context() const { return open_.empty() ? Model::kFlow : open_.back().model; }

  void closeTop() {
    const Open& top = open_.back();
    if (top.written) {
      out_ += "</";
      out_ += top.name;
      out_ += '>';
    }
    open_.pop_back();
  }

  // Writes the start tags of reopened elements before content goes into them.
  void flush() {
    // Unwritten entries always form the top of the stack, since every written push calls flush
    // first.
    std::size_t first = open_.size();
    while (first > 0 && !open_[first - 1].written) --first;
    for (std::size_t i = first; i < open_.size(); ++i) {
      out_ += '<';
      out_ += open_[i].name;
      out_ += open_[i].attributes;
      out_ += '>';
      open_[i].written = true;
    }
  }

  void openImplicit(const char* name) {
    flush();
    out_ += '<';
    out_ += name;
    out_ += '>';
    // Marked implicit so that place can close it when a real item arrives, and leave closes it
    // with its parent.
    open_.push_back({name, {}, Model::kFlow, true, true});
  }

  void text(std::string_view value) {
    Model m = context();
    if (m == Model::kList || m == Model::kDefList) {
      if (isBlank(value)) return;
      openImplicit(m == Model::kList ? "li" : "dd");
      m = Model::kFlow;
    }
    // Text directly inside table, row-group, row or column-group elements is dropped.
    if (m != Model::kFlow && m != Model::kPhrasing) return;
    flush();
    AppendXmlEscaped(out_, value, XmlQuotes::kNone);
  }

  // Not flushed, so a comment goes before the start tags of reopened elements that still wait.
  void comment(std::string_view value) {
    out_ += "<!--";
    std::string body;
    AppendXmlEscaped(body, value, XmlQuotes::kNone);
    for (std::size_t i = 0; i < body.size(); ++i) {
      out_ += body[i];
      // A space goes after any '-' followed by another '-' or ending the body: "a--b" becomes "a-
      // -b", and "x-" becomes "x- ", so no "--" appears inside or at the end.
      if (body[i] == '-' && (i + 1 == body.size() || body[i + 1] == '-')) out_ += ' ';
    }
    out_ += "-->";
  }

  void enter(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        text(node->v.text.text);
        return;
      case GUMBO_NODE_COMMENT:
        comment(node->v.text.text);
        return;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        break;
      default:
        return;
    }
    // Elements of other namespaces (svg, math) are skipped along with their subtrees.
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    Rule rule = xhtml::RuleFor(node->v.element.tag);
    Frame frame;
    frame.node = node;
    Action action = rule.action;
    // Only kept elements go through place, which may still turn them into kUnwrap or kDrop. An
    // unwrapped element gets a frame with pushed false, so its children are written in its place.
    if (action == Action::kKeep) action = place(rule, frame);
    if (action == Action::kDrop) return;
    if (action == Action::kKeep) {
      // A void or refused element gets no frame, so its children are not walked; anything lifted
      // for it is reopened at once.
      if (!element(node, rule, frame) || rule.model == Model::kEmpty) {
        reopenAfter(frame);
        return;
      }
    }
    frames_.push_back(std::move(frame));
  }

  // Fits an element of `rule` into the current context: wraps it, renames it, lifts it out or
  // refuses it: kUnwrap writes its content in its place, kDrop leaves it out.
  Action place(Rule& rule, Frame& frame) {
    Model m = context();
    const bool item =
        rule.kind == Kind::kListItem || rule.kind == Kind::kDefTerm || rule.kind == Kind::kDefDesc;
    // An item that arrives while an implicit wrapper is open closes the wrapper when the list
    // below takes it. In a ul, text "x" followed by an li gives <li>x</li><li>…</li> instead of
    // nesting the li.
    if (item && !open_.empty() && open_.back().implicit) {
      const Model below = open_.size() > 1 ? open_[open_.size() - 2].model : Model::kFlow;
      if ((below == Model::kList && rule.kind == Kind::kListItem) ||
          (below == Model::kDefList && rule.kind != Kind::kListItem)) {
        closeTop();
        m = below;
      }
    }
    switch (m) {
      case Model::kList:
        if (rule.kind == Kind::kListItem) return Action::kKeep;
        openImplicit("li");
        m = Model::kFlow;
        break;
      case Model::kDefList:
        if (rule.kind == Kind::kDefTerm || rule.kind == Kind::kDefDesc) return Action::kKeep;
        openImplicit("dd");
        m = Model::kFlow;
        break;
      case Model::kTable:
        // Misfits in table parts are dropped with their content, for example a p standing directly
        // in a tr.
        return fits(rule.kind == Kind::kCaption || rule.kind == Kind::kColGroup ||
                    rule.kind == Kind::kRowGroup || rule.kind == Kind::kRow);
      case Model::kRowGroup:
        return fits(rule.kind == Kind::kRow);
      case Model::kRow:
        return fits(rule.kind == Kind::kCell);
      case Model::kColGroup:
        return fits(rule.kind == Kind::kCol);
      default:
        break;
    }
    switch (rule.kind) {
      case Kind::kListItem:
      case Kind::kDefTerm:
      case Kind::kDefDesc:
        // `rule` is changed by reference, so element() writes the new name.
        rule = {Action::kKeep, "div", Kind::kFlow, Model::kFlow};
        break;
      case Kind::kFigCaption:
        if (open_.empty() || std::strcmp(open_.back().name, "figure") != 0) {
          rule = {Action::kKeep, "div", Kind::kFlow, Model::kFlow};
        }
        break;
      case Kind::kPhrasing:
      case Kind::kFlow:
        break;
      default:
        return Action::kUnwrap;  // a table part outside a table: its content stands in its place
    }
    // Only a non-phrasing element in phrasing context is lifted.
    if (rule.kind != Kind::kPhrasing && m == Model::kPhrasing) lift(frame);
    return Action::kKeep;
  }

  static Action fits(bool ok) { return ok ? Action::kKeep : Action::kDrop; }

  // Closes the inline elements around the current position up to the nearest one that may hold
  // blocks; they are reopened when `frame` ends.
  void lift(Frame& frame) {
    // Stops at the first flow entry, which includes implicit wrappers, or when the stack is empty.
    // Entries are prepended to keep outer-to-inner order: with A(flow) > B > C(phrasing), C and
    // then B close, and reopen holds [B, C].
    while (!open_.empty() && open_.back().model != Model::kFlow) {
      frame.reopen.insert(frame.reopen.begin(), open_.back());
      closeTop();
    }
  }

  void reopenAfter(Frame& frame) {
    for (Open& o : frame.reopen) {
      // Unwritten copies get start tags only if content follows, through flush.
      o.written = false;
      open_.push_back(std::move(o));
    }
    frame.reopen.clear();
  }

  void leave(Frame& frame) {
    if (frame.pushed) {
      while (open_.back().implicit) closeTop();
      closeTop();
    }
    reopenAfter(frame);
  }

  // Writes the element's start tag (a void element whole) and opens it; false when nothing
  // was opened (an image replaced by its text, an input that is not a checkbox).
  bool element(const GumboNode* node, const Rule& rule, Frame& frame) {
    std::string attributes;
    // The parent's name is used, so a li's value counts only directly under an ol.
    const bool in_ol = !open_.empty() && std::strcmp(open_.back().name, "ol") == 0;
    xhtml::AppendAllowedAttributes(node, rule.name, in_ol, attributes);
    std::string id = idOf(node);
    // A taken or invalid id is dropped, and headings may then get a generated one.
    if (!id.empty() && !self_.claimId(id)) id.clear();
    // Matches names whose second character is 1–6, such as h2.
    if (id.empty() && self_.auto_heading_ids_ && rule.name[0] == 'h' && rule.name[1] >= '1' &&
        rule.name[1] <= '6') {
      id = self_.headingId(node);
    }
    std::string extra;
    if (std::strcmp(rule.name, "img") == 0) {
      if (!image(node, extra)) return false;
    } else if (std::strcmp(rule.name, "a") == 0) {
      link(node, extra);
    } else if (std::strcmp(rule.name, "input") == 0) {
      const char* type = Attribute(node, "type");
      if (type == nullptr || std::string_view(type) != "checkbox") return false;
    }
    flush();
    out_ += '<';
    out_ += rule.name;
    if (!id.empty()) {
      out_ += " id=\"";
      AppendXmlEscaped(out_, id, XmlQuotes::kDouble);
      out_ += '"';
    }
    out_ += extra;
    out_ += attributes;
    if (rule.model == Model::kEmpty) {
      out_ += " />";
      return true;
    }
    out_ += '>';
    // Stored without the id so reopened copies don't repeat it. An a keeps its link placeholder,
    // so each copy points at the same fragment number.
    open_.push_back({rule.name, extra + attributes, rule.model, true, false});
    frame.pushed = true;
    return true;
  }

  static std::string idOf(const GumboNode* node) {
    const char* id = Attribute(node, "id");
    // An a without an id falls back to its name attribute; either is trimmed.
    if (id == nullptr && node->v.element.tag == GUMBO_TAG_A) id = Attribute(node, "name");
    return id == nullptr ? std::string() : std::string(trim(id));
  }

  // The src and alt of an image the book holds; false (with the alternative text written)
  // for one it does not.
  bool image(const GumboNode* node, std::string& extra) {
    const char* src = Attribute(node, "src");
    const char* alt = Attribute(node, "alt");
    std::optional<std::string> target;
    // When there is no src or no image_source_, the alt goes through text into the current
    // context, so in a list it gets an implicit li.
    if (src != nullptr && self_.image_source_) target = self_.image_source_(trim(src));
    if (!target) {
      if (alt != nullptr) text(alt);
      return false;
    }
    extra += " src=\"";
    AppendXmlEscaped(extra, *target, XmlQuotes::kDouble);
    extra += "\" alt=\"";
    // An empty alt is still written, as alt="".
    if (alt != nullptr) AppendXmlEscaped(extra, alt, XmlQuotes::kDouble);
    extra += '"';
    return true;
  }

  void link(const GumboNode* node, std::string& extra) {
    const char* href = Attribute(node, "href");
    if (href == nullptr) return;
    const std::string_view value = trim(href);
    // A bare "#" falls through; outsideAddress rejects it for lacking a colon, and it then goes to
    // link_target_.
    if (value.size() > 1 && value.front() == '#') {
      // The placeholder is kLinkStart, the decimal index, then kLinkEnd; the third fragment gives
      // "\x01" "2" "\x02". The fragment is stored without its '#'.
      extra += kLinkStart;
      extra += std::to_string(self_.fragments_.size());
      extra += kLinkEnd;
      self_.fragments_.emplace_back(value.substr(1));
      return;
    }
    if (auto address = outsideAddress(value)) {
      extra += " href=\"";
      AppendXmlEscaped(extra, *address, XmlQuotes::kDouble);
      extra += '"';
      return;
    }
    if (!self_.link_target_) return;
    // An empty id, or none, leaves the link with no href.
    if (auto id = self_.link_target_(value); id && !id->empty()) {
      extra += kLinkStart;
      extra += std::to_string(self_.fragments_.size());
      extra += kLinkEnd;
      self_.fragments_.push_back(std::move(*id));
    }
  }

  XhtmlSerializer& self_;
  std::string& out_;
  std::vector<Frame> frames_;
  std::vector<Open> open_;
};

XhtmlSerializer::XhtmlSerializer(ImageSource image_source, bool auto_heading_ids)
    : image_source_(std::move(image_source)), auto_heading_ids_(auto_heading_ids) {}

void XhtmlSerializer::Append(const GumboNode* node, std::string& out) {
  Walk(*this, out).Run(node);
}

bool XhtmlSerializer::claimId(const std::string& id) {
  // Ids with whitespace or control characters are refused; emplace keeps the first chapter, so a
  // duplicate returns false.
  if (id.empty() || id.find_first_of(" \t\n\r\f") != std::string::npos) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return ids_.emplace(id, chapter_).second;
}

std::string XhtmlSerializer::headingId(const GumboNode* node) {
  std::string slug;
  bool dash = false;
  // Letters, digits, '_', '-' and bytes from 0x80 up are kept and lowered. A whitespace run
  // becomes one dash only between kept characters, and other punctuation is dropped without a
  // dash. "Hello, World!" gives "hello-world", and "2. Intro" gives "2-intro".
  for (unsigned char c : TextContent(node)) {
    if (std::isalnum(c) || c >= 0x80 || c == '_' || c == '-') {
      if (dash && !slug.empty()) slug += '-';
      dash = false;
      slug += static_cast<char>(std::tolower(c));
    } else if (std::isspace(c)) {
      dash = true;
    }
  }
  if (slug.empty()) slug = "section";
  std::string id = slug;
  // A taken slug tries "-1", "-2" and so on; a slug never holds whitespace or controls, so only
  // duplicates fail.
  for (int n = 1; !claimId(id); ++n) id = slug + "-" + std::to_string(n);
  return id;
}

std::optional<int> XhtmlSerializer::ChapterOf(const std::string& id) const {
  const auto it = ids_.find(id);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::string XhtmlSerializer::ResolveLinks(std::string_view text, int chapter,
                                          const std::function<std::string(int)>& file_of) const {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find(kLinkStart, pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find(kLinkEnd, start);
    out.append(text.substr(pos, start - pos));
    // The digits between the two markers index fragments_.
    const std::size_t n = std::stoul(std::string(text.substr(start + 1, end - start - 1)));
    const std::string& fragment = fragments_[n];
    const auto target = ids_.find(fragment);
    if (target != ids_.end()) {
      out += " href=\"";
      // file_of's result is appended as given. For fragment "notes" held in chapter 3, resolving
      // for chapter 1 gives href="<file_of(3)>#notes", and resolving for chapter 3 gives
      // href="#notes".
      if (target->second != chapter) out += file_of(target->second);
      out += '#';
      AppendXmlEscaped(out, fragment, XmlQuotes::kDouble);
      out += '"';
    }
    // An unknown id drops the placeholder, leaving the start tag without an href.
    pos = end + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace transmuto
