// Fuzzes the Markdown walkers through the converters: the first byte picks HTML or DOCX output.
#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/converters/document/MarkdownHTMLConverter.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  static const MarkdownHTMLConverter html;
  static const MarkdownDocxConverter docx;
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    fuzz::ConvertBytes(html, bytes, "md", "html");
  } else {
    fuzz::ConvertBytes(docx, bytes, "md", "docx");
  }
  return 0;
}
