/*
 * Turns a Markdown file into HTML. Convert reads the whole file and RenderFragment renders it with
 * the document dialect. The fragment is then written bare, or between kPageHead and kPageTail,
 * depending on the includeCSS option. Progress is reported at fixed steps from 10 to 100, and a
 * failed write removes the output file.
 */
#include "backend/converters/document/MarkdownHTMLConverter.h"

#include "backend/converters/markdown/MarkdownHtmlRenderer.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// Opens a complete page up to and including the body tag, with the stylesheet inline so the page
// needs no other file; it is only written when includeCSS is true.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"zh-CN\">\n"
    "<head>\n"
    "    <meta charset=\"UTF-8\">\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
    "    <title>Document</title>\n"
    "    <style>\n"
    "        body {\n"
    "            font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, "
    "\"Helvetica Neue\", Arial, sans-serif;\n"
    "            line-height: 1.6;\n"
    "            max-width: 800px;\n"
    "            margin: 0 auto;\n"
    "            padding: 20px;\n"
    "            color: #333;\n"
    "        }\n"
    "        h1, h2, h3, h4, h5, h6 {\n"
    "            margin-top: 24px;\n"
    "            margin-bottom: 16px;\n"
    "            font-weight: 600;\n"
    "            line-height: 1.25;\n"
    "        }\n"
    "        code {\n"
    "            background-color: #f6f8fa;\n"
    "            border-radius: 3px;\n"
    "            padding: 2px 6px;\n"
    "            font-family: \"SFMono-Regular\", Consolas, \"Liberation Mono\", Menlo, "
    "monospace;\n"
    "        }\n"
    "        pre {\n"
    "            background-color: #f6f8fa;\n"
    "            border-radius: 6px;\n"
    "            padding: 16px;\n"
    "            overflow: auto;\n"
    "        }\n"
    "        pre code {\n"
    "            background-color: transparent;\n"
    "            padding: 0;\n"
    "        }\n"
    "        blockquote {\n"
    "            border-left: 4px solid #dfe2e5;\n"
    "            color: #6a737d;\n"
    "            padding-left: 16px;\n"
    "            margin-left: 0;\n"
    "        }\n"
    "        table {\n"
    "            border-collapse: collapse;\n"
    "            width: 100%;\n"
    "        }\n"
    "        table th, table td {\n"
    "            border: 1px solid #dfe2e5;\n"
    "            padding: 6px 13px;\n"
    "        }\n"
    "        table th {\n"
    "            background-color: #f6f8fa;\n"
    "            font-weight: 600;\n"
    "        }\n"
    "        img {\n"
    "            max-width: 100%;\n"
    "            height: auto;\n"
    "        }\n"
    "    </style>\n"
    "</head>\n"
    "<body>\n";

// Closes the body and html elements that kPageHead opened, on a line of their own after the
// fragment.
constexpr std::string_view kPageTail = "\n</body>\n</html>";

}  // namespace

std::vector<ConversionOption> MarkdownHTMLConverter::GetOptions(const std::string&,
                                                                const std::string&) const {
  // The single option, on by default; Convert reads it with the same default, so a request that
  // leaves it out still gets the full page.
  return {MakeOption("includeCSS", "bool", "includeCSS", true)};
}

Error MarkdownHTMLConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

ErrorOr<std::string> MarkdownHTMLConverter::RenderFragment(std::string_view markdown) {
  return RenderMarkdownHtml(markdown, MarkdownDialect::kDocument);
}

Error MarkdownHTMLConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                     const std::string& output, const std::string&,
                                     const Options& options,
                                     const ProgressCallback& progress) const {
  // A context that already reports an error stops the conversion before the input is read.
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading markdown file");
  auto markdown = ReadWholeFile(input);
  if (!markdown.ok()) return Error::Wrap("failed to read file", markdown.error());
  progress(40, "Converting to HTML");
  auto fragment = RenderFragment(*markdown);
  if (!fragment.ok()) return fragment.error();
  // The source text is freed once rendered, so only the fragment stays in memory while the file is
  // written.
  markdown->clear();
  markdown->shrink_to_fit();
  progress(70, "Writing HTML file");
  const bool page = OptionBool(options, "includeCSS", true);
  if (Error err = EnsureDir(output)) return err;
  // The page is written in three pieces so that the fragment is not copied once more.
  OutputFile file;
  // Each step runs only while err is empty, so the first failure skips the rest and is the one
  // reported.
  Error err = file.Open(output);
  if (!err && page) err = file.Append(kPageHead);
  if (!err) err = file.Append(*fragment);
  if (!err && page) err = file.Append(kPageTail);
  if (!err) err = file.Close();
  if (err) {
    // Removing on any failure, including a failed Close, keeps a partial page from being left at
    // the output path.
    file.Remove();
    return Error::Wrap("failed to write file", err);
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
