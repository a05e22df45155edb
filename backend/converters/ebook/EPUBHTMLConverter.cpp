#include "backend/converters/ebook/EPUBHTMLConverter.h"

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/EpubWriter.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/TextChecks.h"

namespace transmuto {

namespace {

// The progress reports of the book-writing steps, which sit at different percentages in the
// HTML and the Markdown direction.
struct BookSteps {
  int create;
  int parse;
  int split;
};

}  // namespace

std::vector<ConversionOption> EPUBHTMLConverter::BookOptions() {
  ConversionOption language = MakeOption("language", "select", "language", "zh-CN");
  language.options = {{"zh-CN", "language.zh"}, {"en", "language.en"}};
  return {MakeOption("title", "string", "bookTitle", "Untitled Book"),
          MakeOption("author", "string", "bookAuthor", "Unknown Author"), language};
}

std::vector<ConversionOption> EPUBHTMLConverter::GetOptions(const std::string& from,
                                                            const std::string& to) const {
  if (from == "epub" && to == "html") {
    return {MakeOption("mergeChapters", "bool", "mergeChapters", true),
            MakeOption("includeImages", "bool", "includeImages", true)};
  }
  if (from == "html" && to == "epub") return BookOptions();
  return {};
}

Error EPUBHTMLConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error EPUBHTMLConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string& target,
                                 const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  const std::string source = GetFileFormat(input);
  if (source == "epub" && target == "html") return epubToHTML(input, output, options, progress);
  if (source == "html" && target == "epub") return htmlToEPUB(input, output, options, progress);
  return Error::Make("unsupported conversion: " + source + " to " + target);
}

ErrorOr<std::string> EPUBHTMLConverter::findContentOPF(EpubArchive& archive) const {
  return FindContentOPF(archive);
}

ErrorOr<std::vector<ChapterDocument>> EPUBHTMLConverter::extractChapters(
    EpubArchive& archive, const std::string& opf_path) const {
  return ExtractChapters(archive, opf_path);
}

std::string EPUBHTMLConverter::mergeHTML(const std::vector<ChapterDocument>& documents,
                                         bool merge_chapters, bool include_images) const {
  return MergeHTML(documents, merge_chapters, include_images);
}

std::string EPUBHTMLConverter::removeImages(const std::string& fragment) const {
  return RemoveImages(fragment);
}

std::vector<Chapter> EPUBHTMLConverter::splitHTMLByHeaders(const HtmlDocument& document,
                                                           XhtmlSerializer& serializer) const {
  return SplitHTMLByHeaders(document, serializer);
}

Error EPUBHTMLConverter::epubToHTML(const std::string& input, const std::string& output,
                                    const Options& options,
                                    const ProgressCallback& progress) const {
  progress(10, "Opening EPUB file");
  EpubArchive archive;
  if (Error err = archive.Open(input)) return Error::Wrap("failed to open EPUB", err);
  progress(20, "Parsing EPUB structure");
  auto opf = findContentOPF(archive);
  if (!opf.ok()) return Error::Wrap("failed to find content.opf", opf.error());
  progress(30, "Extracting chapters");
  auto chapters = extractChapters(archive, *opf);
  if (!chapters.ok()) return Error::Wrap("failed to extract chapters", chapters.error());
  if (chapters->empty()) return NoChaptersError();
  const BookMetadata meta = ReadBookMetadata(archive, *opf);

  progress(60, "Merging HTML content");
  const bool merge = OptionBool(options, "mergeChapters", true);
  const bool images = OptionBool(options, "includeImages", true);
  BookImageEmbedder embedder(archive);
  if (Error err = EnsureDir(output)) return err;
  // The page goes to the file a chapter at a time: with its images embedded it can be many
  // times the size of the book.
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to write HTML", err);
  Error err = WriteMergedHTML(
      *chapters, merge, images, meta,
      [&embedder](const std::string& chapter, std::string_view src) {
        return embedder.DataAddress(chapter, src);
      },
      [&file](std::string_view piece) { return file.Append(piece); });
  progress(80, "Saving HTML file");
  if (!err) err = file.Close();
  if (err) {
    file.Remove();
    return Error::Wrap("failed to write HTML", err);
  }
  progress(100, "Conversion completed");
  return {};
}

Error EPUBHTMLConverter::htmlToEPUB(const std::string& input, const std::string& output,
                                    const Options& options,
                                    const ProgressCallback& progress) const {
  progress(10, "Reading HTML file");
  auto html = ReadWholeFile(input);
  if (!html.ok()) return Error::Wrap("failed to read HTML", html.error());
  return WriteBook(std::move(*html), input, output, options, progress, false);
}

Error EPUBHTMLConverter::WriteBook(std::string html, const std::string& source_path,
                                   const std::string& output, const Options& options,
                                   const ProgressCallback& progress, bool from_markdown,
                                   bool source_has_text) {
  const BookSteps steps = from_markdown ? BookSteps{40, 60, 70} : BookSteps{20, 40, 60};
  progress(steps.create, "Creating EPUB structure");
  std::string title = OptionString(options, "title", "");
  std::string author = OptionString(options, "author", "");
  std::string language = OptionString(options, "language", "");
  EpubWriter book(title.empty() ? "Untitled Book" : title,
                  author.empty() ? "Unknown Author" : author,
                  language.empty() ? "zh-CN" : language);

  progress(steps.parse, "Parsing HTML content");
  auto document = HtmlDocument::Parse(std::move(html));
  if (!document.ok()) return Error::Wrap("failed to parse HTML", document.error());

  progress(steps.split, "Splitting into chapters");
  FolderImages images(source_path, book);
  XhtmlSerializer serializer([&images](std::string_view src) { return images.Pack(src); },
                             from_markdown);
  std::vector<Chapter> chapters = SplitHTMLByHeaders(**document, serializer);
  document = Error();  // the tree is not needed any more

  progress(80, "Adding chapters to EPUB");
  bool carries_content = false;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    std::string section_title = CleanTitle(chapters[i].title);
    if (section_title.empty()) section_title = "Chapter " + std::to_string(i + 1);
    std::string body =
        serializer.ResolveLinks(chapters[i].content, static_cast<int>(i), &EpubWriter::SectionFile);
    chapters[i].content = std::string();
    carries_content = carries_content || MarkupShowsSomething(body);
    if (Error err = book.AddSection(section_title, std::move(body))) {
      return Error::Wrap("failed to add chapter", err);
    }
  }

  if (source_has_text && !carries_content) return NoTextError();

  progress(90, "Saving EPUB file");
  if (Error err = EnsureDir(output)) return err;
  auto bytes = book.Write();
  if (!bytes.ok()) return Error::Wrap("failed to write EPUB", bytes.error());
  if (Error err = WriteWholeFile(output, *bytes)) return Error::Wrap("failed to write EPUB", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
