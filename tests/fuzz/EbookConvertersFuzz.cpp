// Fuzzes the EPUB reader and the HTML serialisers through the in-process ebook converters: the
// first byte picks EPUB to HTML, EPUB to Markdown, HTML to EPUB, Markdown to EPUB or the rewrite
// that Calibre's EPUB outputs go through (reader, table of contents, writer).
#include "backend/converters/ebook/BookRewrite.h"
#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "backend/converters/ebook/EPUBMarkdownConverter.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  static const EPUBHTMLConverter epub_html;
  static const EPUBMarkdownConverter epub_md;
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      fuzz::ConvertBytes(epub_html, bytes, "epub", "html");
      break;
    case 1:
      fuzz::ConvertBytes(epub_md, bytes, "epub", "md");
      break;
    case 2:
      fuzz::ConvertBytes(epub_html, bytes, "html", "epub");
      break;
    case 3:
      fuzz::ConvertBytes(epub_md, bytes, "md", "epub");
      break;
    default:
      (void)RewriteBook(fuzz::WriteScratchFile(bytes, "calibre.epub"));
      break;
  }
  return 0;
}
