#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "backend/converters/Converter.h"

namespace transmuto {

// Converts between EPUB, MOBI, AZW3, TXT, RTF, FB2 and PDF (a target only) by running Calibre's
// ebook-convert, which takes both formats from the file names' extensions.
//
// Each conversion runs in a private temporary folder (CalibreFolder.h) that holds a copy of the
// input and receives ebook-convert's output: the program's working folder is that folder, so a
// relative reference inside the book or text finds nothing beside the user's file, and the result
// reaches `output` only after ebook-convert succeeded. An EPUB result is read back and written
// again by the program's own EPUB writer (BookRewrite.h), so that it is valid EPUB 3. The folder is removed when the conversion
// ends, however it ends; one left by a killed program is removed by the next conversion. The
// folder is also Calibre's TMPDIR, and the run is held to the runner's ceilings (ExternalTool.h):
// the default memory ceiling, and the default disk ceiling for what it writes into the folder.
// Stateless; one object serves any number of files at once.
class EbookConverter : public BaseConverter {
 public:
  EbookConverter() : BaseConverter("Ebook Converter", "ebook", "mdi-book-open") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override;
  Error Validate(const std::string& input, const std::string& target) const override;
  // ebook-convert's own limit; it also bounds the file in the engine.
  std::chrono::seconds TimeLimit() const override { return std::chrono::seconds(600); }
  std::string RequiredTool(const std::string&, const std::string&) const override {
    return "calibre";
  }
};

// The arguments handed to ebook-convert (without the program name): the input and the output
// path, both made absolute so that neither can be read as an option, then "--embed-all-fonts"
// unless the option "embedFonts" is the boolean false. A ".txt" input is read as plain
// paragraphs: without that ebook-convert guesses a markup for it and follows the references
// that markup makes.
std::vector<std::string> CalibreArguments(const std::string& input, const std::string& output,
                                          const Options& options);

}  // namespace transmuto
