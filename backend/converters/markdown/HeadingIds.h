#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace transmuto {

// Heading identifiers of one document: an explicit "{#id}" at the end of a heading wins,
// otherwise one is made from the heading's text; automatic identifiers never repeat one already
// handed out ("intro", "intro-1", "intro-2").
class HeadingIds {
 public:
  // When `text` ends in "{#id}" (trailing blanks allowed), removes it together with the blanks
  // before it from `text` and returns the id; otherwise returns an empty view. The id may hold
  // any character but blanks and braces.
  static std::string_view TakeExplicitId(std::string_view& text);

  // The automatic form of a heading text: ASCII letters lower-cased, digits, "_", "." and
  // non-ASCII characters kept, every other run of characters one "-", none at either end;
  // "section" when nothing is left.
  static std::string Slug(std::string_view text);

  // The identifier for the next heading: `explicit_id` as given, or the slug of `text` made
  // unique among the identifiers handed out so far.
  std::string Assign(std::string_view text, std::string_view explicit_id);

 private:
  std::unordered_set<std::string> used_;
  // The next suffix to try for each slug, so that many equal headings stay linear.
  std::unordered_map<std::string, std::size_t> next_suffix_;
};

}  // namespace transmuto
