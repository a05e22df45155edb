#pragma once

#include <libfyaml.h>

#include <memory>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// The text of a libfyaml token (a scalar's value after unescaping, an anchor's or a tag's
// name); empty for no token. Valid while the token's event lives.
std::string_view YamlTokenText(fy_token* t);

// A libfyaml event parser over one text, with the parser's own errors collected for the error
// text. Both readers of YAML (into a tree, and straight to JSON) walk the same events this way.
class YamlEventParser {
 public:
  // Refuses text that is not UTF-8 (libfyaml's scanner loops forever on some such bytes), then
  // sets the parser up; `text` must outlive the parser.
  Error Open(std::string_view text);

  // The value of a scalar token of this parser's text, valid until the next call: the token's
  // own text, except that a single-quoted scalar is decoded here from the text between its
  // quotes. libfyaml 0.7.12 leaks the chunk array it grows while formatting a single-quoted
  // scalar with more than a few '' escapes (fixed upstream after that release), and a window
  // that converts for hours must not keep that memory.
  std::string_view ScalarText(fy_token* t);

  // Hands `take` (Error(fy_event*)) every event of the first document, from its start to its
  // end; the rest of the stream is not read. Stops at the first error `take` returns and
  // returns it, or at the parser's own error ("line L, column C: message"). An event lives
  // until `take` returns.
  template <typename Take>
  Error ForEachEventOfFirstDocument(Take&& take) {
    for (bool in_document = false;;) {
      fy_event* e = fy_parser_parse(parser_.get());
      if (e == nullptr) {
        if (fy_parser_get_stream_error(parser_.get())) return Error::Make(collectedError());
        return {};
      }
      if (e->type == FYET_DOCUMENT_START) in_document = true;
      const bool end = e->type == FYET_STREAM_END || e->type == FYET_DOCUMENT_END;
      Error err = in_document ? take(e) : Error{};
      fy_parser_event_free(parser_.get(), e);
      if (err || end) return err;
    }
  }

 private:
  struct ParserDeleter {
    void operator()(fy_parser* p) const { fy_parser_destroy(p); }
  };
  struct DiagDeleter {
    void operator()(fy_diag* d) const { fy_diag_destroy(d); }
  };

  std::string collectedError() const;

  std::string_view text_;
  std::string scratch_;  // Holds a value that ScalarText had to build.

  // The parser reports through the diagnostics object, so it goes first and is destroyed last.
  std::unique_ptr<fy_diag, DiagDeleter> diag_;
  std::unique_ptr<fy_parser, ParserDeleter> parser_;
};

}  // namespace transmuto
