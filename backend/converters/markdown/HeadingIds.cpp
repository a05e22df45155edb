/*
 * Takes an explicit "{#id}" off a heading's text, builds slugs, and hands out unique identifiers:
 * used_ records every id given out, explicit ones included, and next_suffix_ remembers how far
 * each base slug's counter has got.
 */
#include "backend/converters/markdown/HeadingIds.h"

namespace transmuto {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string_view HeadingIds::TakeExplicitId(std::string_view& text) {
  std::size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  // Four characters is the shortest form, "{#x}".
  if (end < 4 || text[end - 1] != '}') return {};
  const std::size_t open = text.rfind("{#", end - 1);
  // rfind searches from the closing brace backwards. An empty "{#}" is rejected.
  if (open == std::string_view::npos || open + 2 >= end - 1) return {};
  const std::string_view id = text.substr(open + 2, end - 1 - (open + 2));
  for (char c : id) {
    if (isBlank(c) || c == '{' || c == '}') return {};
  }
  std::size_t cut = open;
  while (cut > 0 && isBlank(text[cut - 1])) --cut;
  text = text.substr(0, cut);
  return id;
}

std::string HeadingIds::Slug(std::string_view text) {
  std::string slug;
  bool dash = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                      u >= 0x80 || (c >= 'A' && c <= 'Z');
    if (!keep) {
      // A dash is only marked once something has been kept, and one still pending at the end is
      // dropped, so no dash appears at either end.
      dash = !slug.empty();
      continue;
    }
    if (dash) slug += '-';
    dash = false;
    slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (slug.empty()) slug = "section";
  return slug;
}

std::string HeadingIds::Assign(std::string_view text, std::string_view explicit_id) {
  if (!explicit_id.empty()) {
    std::string id(explicit_id);
    used_.insert(id);
    return id;
  }
  const std::string base = Slug(text);
  std::string id = base;
  std::size_t& n = next_suffix_[base];
  while (used_.count(id) != 0) id = base + "-" + std::to_string(++n);
  used_.insert(id);
  return id;
}

}  // namespace transmuto
