/*
 * Scans the text for the bytes that may start punctuation, passing each run of other bytes through
 * the XML escape in one piece and writing each special byte either in its typographic form or as
 * itself. The last byte consumed is kept in prev_ across calls, so whether a quote opens, or a
 * number can start a fraction, may depend on text from an earlier Append.
 */
#include "backend/converters/markdown/SmartPunctuation.h"

#include <array>

#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool opensQuote(char prev) {
  return isSpace(prev) || prev == '(' || prev == '[' || prev == '{' || prev == '-' || prev == '\0';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes that may start typographic punctuation; the text between them is escaped by the one
// rule of XmlEscape.h (which never meets a quote there: both quotes are in this table).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  // Digits are marked too, because any digit may start a fraction; every other byte is left for
  // the bulk copy.
  for (char c : std::string_view("\"'-.(0123456789")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Length of a fraction starting at i ("7/16"), or 0.
std::size_t fractionAt(std::string_view s, std::size_t i, char prev, std::size_t* slash) {
  // A number glued to a word, a slash, a decimal point or a comma never starts a fraction, so
  // "v1/2" or "3.1/2" is written as it stands.
  if (isAlnum(prev) || prev == '/' || prev == '.' || prev == ',') return 0;
  std::size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  if (j == i || j >= s.size() || s[j] != '/') return 0;
  *slash = j;
  std::size_t k = j + 1;
  while (k < s.size() && isDigit(s[k])) ++k;
  if (k == j + 1) return 0;
  // A letter or another slash right after the denominator rejects the match, so a date such as
  // 1/2/2020 stays plain.
  if (k < s.size() && (isAlnum(s[k]) || s[k] == '/')) return 0;
  return k - i;
}

// Length of "(c)", "(r)" or "(tm)" at i, any case, and its entity.
std::size_t signAt(std::string_view s, std::size_t i, const char** entity) {
  const std::string_view rest = s.substr(i);
  if (rest.size() >= 3 && rest[2] == ')') {
    if (lower(rest[1]) == 'c') *entity = "&copy;";
    if (lower(rest[1]) == 'r') *entity = "&reg;";
    if (lower(rest[1]) == 'c' || lower(rest[1]) == 'r') return 3;
  }
  if (rest.size() >= 4 && lower(rest[1]) == 't' && lower(rest[2]) == 'm' && rest[3] == ')') {
    *entity = "&trade;";
    return 4;
  }
  return 0;
}

}  // namespace

void SmartPunctuation::Append(std::string& out, std::string_view s) {
  std::size_t i = 0;
  std::size_t copied = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (!kSpecial[static_cast<unsigned char>(c)]) {
      prev_ = c;
      ++i;
      continue;
    }
    // The pending plain run must be written before this byte's output, or the output would come
    // out of order.
    AppendXmlEscaped(out, s.substr(copied, i - copied), XmlQuotes::kNone);
    std::size_t used = 1;
    // At the end of the chunk the next byte counts as a letter, so a quote ending the chunk after
    // a space is written as an opening quote.
    const char next = i + 1 < s.size() ? s[i + 1] : 'a';
    std::size_t slash = 0;
    const char* sign = nullptr;
    std::size_t n = 0;
    switch (c) {
      case '"':
        out += opensQuote(prev_) && !isSpace(next) ? "&ldquo;" : "&rdquo;";
        break;
      case '\'':
        // An apostrophe after a letter, as in don't, becomes a closing single quote.
        out += !isAlnum(prev_) && opensQuote(prev_) && !isSpace(next) ? "&lsquo;" : "&rsquo;";
        break;
      case '-':
        while (i + n < s.size() && s[i + n] == '-') ++n;
        used = n;
        // Example: four dashes give one em dash and a plain hyphen; five give an em dash and an en
        // dash.
        for (; n >= 3; n -= 3) out += "&mdash;";
        out += n == 2 ? "&ndash;" : n == 1 ? "-" : "";
        break;
      case '.':
        if (s.substr(i, 3) == "...") {
          out += "&hellip;";
          used = 3;
        } else {
          out += '.';
        }
        break;
      case '(':
        used = signAt(s, i, &sign);
        // A "(" that starts no sign is written as a single byte.
        if (used == 0) used = 1;
        out += sign != nullptr ? sign : "(";
        break;
      default:  // a digit
        used = fractionAt(s, i, prev_, &slash);
        if (used == 0) {
          used = 1;
          out += c;
          break;
        }
        out += "<sup>";
        out.append(s, i, slash - i);
        out += "</sup>&frasl;<sub>";
        // For "7/16" at i=0, used=4 and slash=1, so the denominator is 4-1-1=2 bytes, "16".
        out.append(s, slash + 1, i + used - slash - 1);
        out += "</sub>";
    }
    i += used;
    // The last byte consumed, such as the ")" of "(c)" or the final digit of a fraction, becomes
    // the context for the next quote.
    prev_ = s[i - 1];
    copied = i;
  }
  AppendXmlEscaped(out, s.substr(copied), XmlQuotes::kNone);
}

}  // namespace transmuto
