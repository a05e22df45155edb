// Runs one Markdown conversion in process, the way the conversion service does.
// Usage: transmuto-document-bench INPUT OUTPUT (html|docx)
#include <cstdio>
#include <string>

#include "backend/converters/Registration.h"
#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/converters/document/MarkdownHTMLConverter.h"

int main(int argc, char** argv) {
  using namespace transmuto;
  // This runs before the argument count is checked, so it sees argv whatever its length.
  RunConverterChildIfRequested(argc, argv);
  // Exit codes: 2 for wrong usage, 1 for a failed conversion, 0 otherwise.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT html|docx\n", argv[0]);
    return 2;
  }
  const std::string target = argv[3];
  const MarkdownHTMLConverter html;
  const MarkdownDocxConverter docx;
  // Any target but "docx" goes to the HTML converter with the target passed on as given; "pdf",
  // for example, reaches MarkdownHTMLConverter as "pdf".
  const Converter& converter =
      target == "docx" ? static_cast<const Converter&>(docx) : static_cast<const Converter&>(html);
  // The options are empty and the progress callback ignores every report.
  Error err = converter.Convert(Context::Background(), argv[1], argv[2], target,
                                nlohmann::json::object(), [](int, const std::string&) {});
  if (err) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
