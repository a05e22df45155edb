/*
 * Sets up a libfyaml event parser over one text and reads scalar values from its tokens. Open
 * checks the text is UTF-8, creates a diagnostics object that collects errors, then creates the
 * parser over the same bytes, so it must run before any parsing. ScalarText returns a token's
 * text, except that single-quoted scalars are decoded here into scratch_ from the stored text.
 * collectedError turns the first collected diagnostic into the error message.
 */
#include "backend/converters/data/YamlEvents.h"

#include <simdjson.h>

namespace transmuto {

std::string_view YamlTokenText(fy_token* t) {
  if (t == nullptr) return {};
  std::size_t len = 0;
  const char* text = fy_token_get_text(t, &len);
  return text ? std::string_view(text, len) : std::string_view();
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s, bool left, bool right) {
  while (left && !s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (right && !s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Copies `s` and turns each '' pair into one quote, so `it''s` becomes `it's`; a lone trailing
// quote is copied as is.
void appendUnescapedQuotes(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
  }
}

// The value of a single-quoted scalar from the text between its quotes: '' stands for one
// quote, and a line break folds as flow scalars fold (the blanks around it go; one break becomes
// a space, a break followed by n empty lines becomes n newlines).
void decodeSingleQuoted(std::string_view body, std::string& out) {
  out.clear();
  std::size_t empty_lines = 0;
  bool first = true;
  for (std::size_t at = 0;;) {
    // A CRLF pair counts as one break (see the step at the loop's end).
    const std::size_t brk = body.find_first_of("\r\n", at);
    const bool last = brk == std::string_view::npos;
    std::string_view line = body.substr(at, last ? std::string_view::npos : brk - at);
    if (first) {
      // The first line keeps its leading blanks, and the last line keeps its trailing ones,
      // because those blanks touch a quote.
      appendUnescapedQuotes(trimBlanks(line, false, !last), out);
      first = false;
    } else {
      line = trimBlanks(line, true, !last);
      // For the body `a`, empty line, `b`: the empty line sets empty_lines to 1, so `b` is
      // preceded by one newline, giving "a\nb".
      if (line.empty() && !last) {
        ++empty_lines;
      } else {
        if (empty_lines == 0) {
          out += ' ';
        } else {
          out.append(empty_lines, '\n');
        }
        empty_lines = 0;
        appendUnescapedQuotes(line, out);
      }
    }
    if (last) return;
    at = brk + (body[brk] == '\r' && brk + 1 < body.size() && body[brk + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

std::string_view YamlEventParser::ScalarText(fy_token* t) {
  if (t != nullptr && fy_token_scalar_style(t) == FYSS_SINGLE_QUOTED) {
    const fy_mark* start = fy_token_start_mark(t);
    const fy_mark* end = fy_token_end_mark(t);
    // The token spans the text between the quotes; anything else goes to the library.
    if (start != nullptr && end != nullptr && start->input_pos > 0 &&
        start->input_pos <= end->input_pos && end->input_pos < text_.size() &&
        text_[start->input_pos - 1] == '\'' && text_[end->input_pos] == '\'') {
      // The value is built in scratch_, so the returned view stays valid only until the next call.
      decodeSingleQuoted(text_.substr(start->input_pos, end->input_pos - start->input_pos),
                         scratch_);
      return scratch_;
    }
  }
  return YamlTokenText(t);
}

Error YamlEventParser::Open(std::string_view text) {
  text_ = text;
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    return Error::Make("the YAML input is not valid UTF-8");
  }
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.colorize = false;
  diag_.reset(fy_diag_create(&dcfg));
  if (!diag_) return Error::Make("cannot create the YAML diagnostics");
  // Collecting errors keeps them for collectedError instead of losing the message.
  fy_diag_set_collect_errors(diag_.get(), true);

  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag_.get();
  parser_.reset(fy_parser_create(&cfg));
  if (!parser_) return Error::Make("cannot create the YAML parser");
  if (fy_parser_set_string(parser_.get(), text.data(), text.size()) != 0) {
    return Error::Make("cannot read the YAML input");
  }
  return {};
}

std::string YamlEventParser::collectedError() const {
  void* it = nullptr;
  // Only the first collected error is reported; its line and column count from zero, hence the +1.
  if (fy_diag_error* e = fy_diag_errors_iterate(diag_.get(), &it)) {
    return "line " + std::to_string(e->line + 1) + ", column " + std::to_string(e->column + 1) +
           ": " + (e->msg ? e->msg : "error");
  }
  return "invalid YAML";
}

}  // namespace transmuto
