/*
 * Decodes Markdown entity and character references into UTF-8. Numeric references are parsed with
 * strtoul, named ones are looked up in kNamed, and anything malformed or unknown is appended
 * exactly as written. AppendUtf8 turns invalid code points into U+FFFD before encoding.
 */
#include "backend/converters/markdown/HtmlEntities.h"

#include <cstdlib>

#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

// The named entities people actually type in Markdown. The full HTML list has over two
// thousand names; a rarer one stays in the text as written, which still reads correctly.
struct NamedEntity {
  const char* name;
  char32_t cp;
};
constexpr NamedEntity kNamed[] = {
    {"amp", U'&'},      {"lt", U'<'},      {"gt", U'>'},      {"quot", U'"'},    {"apos", U'\''},
    {"nbsp", 0xA0},     {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014},  {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"middot", 0xB7},  {"bull", 0x2022},
    {"deg", 0xB0},      {"plusmn", 0xB1},  {"times", 0xD7},   {"divide", 0xF7},  {"frac12", 0xBD},
    {"frac14", 0xBC},   {"frac34", 0xBE},  {"sect", 0xA7},    {"para", 0xB6},    {"euro", 0x20AC},
    {"pound", 0xA3},    {"yen", 0xA5},     {"cent", 0xA2},    {"larr", 0x2190},  {"rarr", 0x2192},
    {"uarr", 0x2191},   {"darr", 0x2193},  {"harr", 0x2194},  {"le", 0x2264},    {"ge", 0x2265},
    {"ne", 0x2260},     {"infin", 0x221E}, {"shy", 0xAD},     {"ensp", 0x2002},  {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"zwj", 0x200D},   {"zwnj", 0x200C},
};

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  // Zero, values above 0x10FFFF and the surrogate range all become U+FFFD.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  AppendCodePointUtf8(out, cp);
}

void AppendDecodedEntity(std::string& out, std::string_view entity) {
  // The shortest reference that can decode is three characters, such as "&x;".
  if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';') {
    out += entity;
    return;
  }
  const std::string_view body = entity.substr(1, entity.size() - 2);
  if (body[0] == '#') {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string digits(body.substr(hex ? 2 : 1));
    // At most 8 digits are accepted. "&#65;" yields the digits "65" and so 'A', while "&#x;" has
    // no digits and is kept as written.
    if (digits.empty() || digits.size() > 8) {
      out += entity;
      return;
    }
    char* end = nullptr;
    const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    // Every digit must be consumed. In "&#12a;" the decimal parse stops at 'a', so the text is
    // kept as written.
    if (end == nullptr || *end != '\0') {
      out += entity;
      return;
    }
    // Eight decimal digits can exceed 0x10FFFF, for example 99999999; AppendUtf8 then writes
    // U+FFFD.
    AppendUtf8(out, static_cast<char32_t>(cp));
    return;
  }
  // The match is exact and case-sensitive, so "&AMP;" is kept as written.
  for (const auto& e : kNamed) {
    if (body == e.name) {
      AppendUtf8(out, e.cp);
      return;
    }
  }
  out += entity;
}

}  // namespace transmuto
