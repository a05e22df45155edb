/*
 * Holds the book steps shared by both converters. ReadBook opens the archive, finds the package
 * document and extracts the chapters in reading order, wrapping each failure with the step it came
 * from. WriteBook builds an EpubWriter, parses the HTML, and splits it at its headings with a
 * serializer that packs referenced images into the book. It then resolves links for each section,
 * adds the sections, and writes the book's bytes to the output file. Progress numbers after the
 * split are the same in both directions; only the first three steps move.
 */
#include "backend/converters/ebook/Books.h"

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/EpubWriter.h"
#include "backend/converters/ebook/HtmlChapters.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// The progress reports of the book-writing steps, which sit at different percentages in the
// HTML and the Markdown direction.
struct BookSteps {
  // Progress percentage reported before creating the writer.
  int create;
  // Progress percentage reported before parsing the HTML.
  int parse;
  // Progress percentage reported before splitting into chapters.
  int split;
};

}  // namespace

ErrorOr<OpenedBook> ReadBook(EpubArchive& archive, const std::string& input,
                             const ProgressCallback& progress) {
  progress(10, "Opening EPUB file");
  if (Error err = archive.Open(input)) return Error::Wrap("failed to open EPUB", err);
  progress(20, "Parsing EPUB structure");
  OpenedBook book;
  auto opf = FindContentOPF(archive);
  if (!opf.ok()) return Error::Wrap("failed to find content.opf", opf.error());
  // The package path is kept so callers can read more from it, such as the metadata the HTML
  // direction reads.
  book.opf_path = std::move(opf).value();
  progress(30, "Extracting chapters");
  auto chapters = ExtractChapters(archive, book.opf_path);
  if (!chapters.ok()) return Error::Wrap("failed to extract chapters", chapters.error());
  book.chapters = std::move(chapters).value();
  return book;
}

std::vector<ConversionOption> BookOptions() {
  // The select holds values "zh-CN" and "en"; the second strings are label keys.
  ConversionOption language = MakeOption("language", "select", "language", "zh-CN");
  language.options = {{"zh-CN", "language.zh"}, {"en", "language.en"}};
  return {MakeOption("title", "string", "bookTitle", "Untitled Book"),
          MakeOption("author", "string", "bookAuthor", "Unknown Author"), language};
}

Error WriteBook(std::string html, const std::string& source_path, const std::string& output,
                const Options& options, const ProgressCallback& progress, bool from_markdown) {
  // The Markdown direction has already reported 10 and 20 for reading and rendering, so its steps
  // start at 40.
  const BookSteps steps = from_markdown ? BookSteps{40, 60, 70} : BookSteps{20, 40, 60};
  progress(steps.create, "Creating EPUB structure");
  std::string title = OptionString(options, "title", "");
  std::string author = OptionString(options, "author", "");
  std::string language = OptionString(options, "language", "");
  // An empty option falls back to the same defaults that BookOptions offers.
  EpubWriter book(title.empty() ? "Untitled Book" : title,
                  author.empty() ? "Unknown Author" : author,
                  language.empty() ? "zh-CN" : language);

  progress(steps.parse, "Parsing HTML content");
  auto document = HtmlDocument::Parse(std::move(html));
  if (!document.ok()) return Error::Wrap("failed to parse HTML", document.error());

  progress(steps.split, "Splitting into chapters");
  FolderImages images(source_path, book);
  // The serializer calls Pack for each image source; `images` lives until the function returns, so
  // the captured reference stays valid.
  XhtmlSerializer serializer([&images](std::string_view src) { return images.Pack(src); },
                             from_markdown);
  std::vector<Chapter> chapters = SplitHTMLByHeaders(**document, serializer);
  // Assigning an empty Error drops the parsed tree; the chapters already hold their serialized
  // content.
  document = Error();  // the tree is not needed any more

  progress(80, "Adding chapters to EPUB");
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    std::string section_title = CleanTitle(chapters[i].title);
    // A chapter at index 2 whose title is blank after cleaning becomes "Chapter 3".
    if (section_title.empty()) section_title = "Chapter " + std::to_string(i + 1);
    // Links are resolved only after the split, when every chapter has been serialized, and each
    // target is mapped through EpubWriter::SectionFile.
    std::string body =
        serializer.ResolveLinks(chapters[i].content, static_cast<int>(i), &EpubWriter::SectionFile);
    // Frees each chapter's text once its body has been made, so two copies are not held at once.
    chapters[i].content = std::string();
    if (Error err = book.AddSection(section_title, std::move(body))) {
      return Error::Wrap("failed to add chapter", err);
    }
  }

  progress(90, "Saving EPUB file");
  if (Error err = EnsureDir(output)) return err;
  // The whole book is built in memory and then written in a single call.
  auto bytes = book.Write();
  if (!bytes.ok()) return Error::Wrap("failed to write EPUB", bytes.error());
  if (Error err = WriteWholeFile(output, *bytes)) return Error::Wrap("failed to write EPUB", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
