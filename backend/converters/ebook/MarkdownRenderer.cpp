/*
 * Converts Markdown to HTML with cmark-gfm in one pass. It creates a parser with default and
 * hard-break options, attaches four extensions by name, feeds the text, finishes the parse and
 * renders. Each failure path frees what was created up to that point.
 */
#include "backend/converters/ebook/MarkdownRenderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <mutex>

namespace transmuto {

ErrorOr<std::string> RenderMarkdown(std::string_view markdown) {
  // Registering the extensions fills a process-wide list; once is enough and it must not race.
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS;
  cmark_parser* parser = cmark_parser_new(options);
  if (parser == nullptr) return Error::Make("cannot create the Markdown parser");
  // A missing extension fails the whole call instead of rendering without it.
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr || cmark_parser_attach_syntax_extension(parser, extension) == 0) {
      cmark_parser_free(parser);
      return Error::Make(std::string("the Markdown extension ") + name + " is missing");
    }
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* document = cmark_parser_finish(parser);
  if (document == nullptr) {
    cmark_parser_free(parser);
    return Error::Make("the Markdown parser returned no document");
  }
  // The renderer reads the parser's extension list, so the parser is freed only after rendering.
  char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
  cmark_node_free(document);
  cmark_parser_free(parser);
  if (html == nullptr) return Error::Make("the HTML renderer returned nothing");
  // The string returned by cmark is copied and then released with std::free.
  std::string out(html);
  std::free(html);
  return out;
}

}  // namespace transmuto
