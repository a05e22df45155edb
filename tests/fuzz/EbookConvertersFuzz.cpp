// Fuzzes the EPUB reader and the HTML serialisers through the in-process ebook converters: the
// first byte picks EPUB to HTML, EPUB to Markdown, HTML to EPUB or Markdown to EPUB.
#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "backend/converters/ebook/EPUBMarkdownConverter.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  static const EPUBHTMLConverter epub_html;
  static const EPUBMarkdownConverter epub_md;
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      fuzz::ConvertBytes(epub_html, bytes, "epub", "html");
      break;
    case 1:
      fuzz::ConvertBytes(epub_md, bytes, "epub", "md");
      break;
    case 2:
      fuzz::ConvertBytes(epub_html, bytes, "html", "epub");
      break;
    default:
      fuzz::ConvertBytes(epub_md, bytes, "md", "epub");
      break;
  }
  return 0;
}
