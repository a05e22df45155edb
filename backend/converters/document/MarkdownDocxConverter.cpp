#include "backend/converters/document/MarkdownDocxConverter.h"

#include "backend/converters/document/DocxPackage.h"
#include "backend/converters/markdown/MarkdownParser.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/TextChecks.h"

namespace transmuto {


Error MarkdownDocxConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

ErrorOr<DocxBody> MarkdownDocxConverter::generateDocxBody(std::string_view markdown) {
  DocxBodyWriter writer;
  // WordprocessingML takes about six bytes for each byte of Markdown.
  writer.Reserve(markdown.size() * 8 + 4096);
  if (Error err = ParseMarkdown(markdown, writer)) return err;
  return writer.Take();
}

Error MarkdownDocxConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                     const std::string& output, const std::string&, const Options&,
                                     const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading markdown file");
  auto markdown = ReadWholeFile(input);
  if (!markdown.ok()) return Error::Wrap("failed to read file", markdown.error());
  progress(30, "Parsing markdown");
  progress(50, "Converting to DOCX");
  auto body = generateDocxBody(*markdown);
  if (!body.ok()) return body.error();
  // Raw HTML has no place in a Word body: a page of it (HTML saved as .md) would come out as
  // an empty document.
  if (!body->hasText && !IsBlank(*markdown)) return NoTextError();
  markdown->clear();
  markdown->shrink_to_fit();
  progress(70, "Creating DOCX file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = createDocx(output, *body)) return Error::Wrap("failed to create DOCX", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
