#pragma once

#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace transmuto {

// Writes parts of gumbo's tree as content for an EPUB 3 XHTML document: well-formed XML that
// the EPUB content rules accept, whatever the HTML looked like.
//
// - Only known HTML elements are written; obsolete ones under their modern name (font -> span,
//   center -> div, tt -> code ...), unknown ones as their content alone. Elements that only
//   point at outside content (script, style, iframe, object, embed, video, audio, link,
//   forms' controls, svg, math ...) are dropped with their content.
// - Only attributes the element may carry, with valid values, are kept; ids stay unique.
// - Content models hold: a block found where only inline content may stand (a table in an
//   unclosed paragraph, a div in a span) is lifted out by closing the inline elements around it
//   and reopening them after it (the reopened copies carry no id); list, definition-list and
//   table contents are wrapped or dropped so that they fit their parents.
// - Images go through `image_source`; one it does not accept leaves its alternative text.
// - Links keep web and mail addresses; "#id" links (and those the LinkTarget maps to an id) are
//   written as placeholders that ResolveLinks turns into addresses of the chapter holding that
//   id, or removes.
// - Text, attribute values and comments are escaped; characters XML cannot hold are dropped.
//
// The tree is walked without recursion, so any depth is safe. One serialiser is used for one
// book, by one thread.
class XhtmlSerializer {
 public:
  // The address inside the book for an img's src, or nothing to write its alternative text.
  using ImageSource = std::function<std::optional<std::string>(std::string_view src)>;

  XhtmlSerializer(ImageSource image_source, bool auto_heading_ids);

  // For a link that is neither "#id" nor a web or mail address: the id it leads to, or nothing
  // to write the link without its href.
  using LinkTarget = std::function<std::optional<std::string>(std::string_view href)>;

  // The chapter that the next writes belong to (for resolving "#id" links).
  void SetChapter(int chapter) { chapter_ = chapter; }
  // How links into other documents of the same book are resolved (by default they are not).
  void SetLinkTarget(LinkTarget link_target) { link_target_ = std::move(link_target); }
  // The chapter holding the id as written, or nothing when no element carries it.
  std::optional<int> ChapterOf(const std::string& id) const;
  // Writes `node` (an element, text or comment) with its subtree.
  void Append(const GumboNode* node, std::string& out);
  // Replaces the link placeholders in `text`, written for `chapter`, by the address of the
  // target: "#id" within the chapter, `file_of(k) + "#id"` for another chapter k; a link to an
  // id that was never written loses its href.
  std::string ResolveLinks(std::string_view text, int chapter,
                           const std::function<std::string(int)>& file_of) const;

 private:
  struct Open;
  struct Frame;
  class Walk;

  std::string headingId(const GumboNode* node);
  bool claimId(const std::string& id);

  ImageSource image_source_;
  LinkTarget link_target_;
  bool auto_heading_ids_;
  int chapter_ = 0;
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> fragments_;
};

}  // namespace transmuto
