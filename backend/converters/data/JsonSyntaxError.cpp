#include "backend/converters/data/JsonSyntaxError.h"
#include "backend/utils/ErrorCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace transmuto {

namespace {

// Accepts every value and remembers the first syntax error. simdjson, which parses the
// documents, does not say where an error is; this second reading, run only after a failure,
// finds the place without building a document (nlohmann's SAX parser keeps its nesting on a
// heap stack, so a deep document costs no call stack).
struct ErrorLocator : nlohmann::json_sax<nlohmann::json> {
  std::size_t byte = 0;
  std::string message;
  bool found = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    found = true;
    byte = position;
    message = ex.what();
    return false;
  }
};

// "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing
// value - invalid literal; last read: 'tru'" -> "invalid literal".
std::string shortReason(const std::string& what) {
  const auto dash = what.find(" - ");
  std::string reason = dash == std::string::npos ? what : what.substr(dash + 3);
  const auto semicolon = reason.find(';');
  if (semicolon != std::string::npos) reason.resize(semicolon);
  return reason;
}

}  // namespace

Error JsonSyntaxError(std::string_view text, const Error& parse_error) {
  ErrorLocator locator;
  nlohmann::json::sax_parse(text.begin(), text.end(), &locator,
                            nlohmann::json::input_format_t::json, true);
  if (!locator.found) return parse_error;
  // The parser names the place itself ("parse error at line 2, column 9: ..."); failing that
  // (an error after the end of the value), the place is worked out from its byte position.
  long line = 0, column = 0;
  const auto at = locator.message.find(" at line ");
  if (at == std::string::npos ||
      std::sscanf(locator.message.c_str() + at, " at line %ld, column %ld", &line, &column) != 2) {
    const std::string_view before = text.substr(0, std::min(locator.byte, text.size()));
    line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto newline = before.rfind('\n');
    column = static_cast<long>(newline == std::string_view::npos ? before.size()
                                                                : before.size() - newline - 1);
  }
  return Error::Wrap(parse_error.text(),
                     Error::App(codes::kInvalidJson, {{"line", line},
                                                      {"column", column},
                                                      {"reason", shortReason(locator.message)}}));
}

}  // namespace transmuto
