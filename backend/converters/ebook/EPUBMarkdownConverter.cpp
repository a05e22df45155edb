/*
 * Converts in both directions between EPUB and Markdown. epub->md reads the chapters with
 * ReadBook, parses each one, and walks the elements directly under its body. convertBlock maps
 * paragraphs, headings, rules, lists, code, quotes and tables to Markdown, and descends into
 * wrapper elements only when they hold blocks. Lists, containers and pre elements are walked with
 * explicit depth limits or an explicit stack, so deep nesting cannot recurse without bound.
 * md->epub renders the Markdown to book HTML and hands it to WriteBook with the Markdown progress
 * placement. All output is appended to one buffer that is written at the end.
 */
#include "backend/converters/ebook/EPUBMarkdownConverter.h"

#include <algorithm>

#include "backend/converters/ebook/Books.h"
#include "backend/converters/ebook/MarkdownInline.h"
#include "backend/converters/markdown/MarkdownHtmlRenderer.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/TextChecks.h"

namespace transmuto {

namespace {

// Nesting beyond these depths is written as text: a hostile chapter nested 100,000 levels
// deep must not recurse that deep.
constexpr int kMaxBlockDepth = 64;
// At depth 31 a list item's nested lists are no longer walked as lists.
constexpr int kMaxListDepth = 32;

// Gumbo stores children as untyped pointers; this casts the i-th one back to a node.
const GumboNode* childAt(const GumboVector& children, unsigned i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// Wrappers with no Markdown form of their own; they are descended into only when they hold blocks.
bool isContainer(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_FIGURE:
      return true;
    default:
      return false;
  }
}

// Elements that a container run stops at and hands to convertBlock. DL has no case of its own
// there, so it takes the image or text path.
bool isBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_DL:
      return true;
    default:
      return isContainer(tag);
  }
}

// Looks only at direct children, not at deeper descendants.
bool hasBlockChild(const GumboNode* node) {
  const GumboVector& children = Children(node);
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = childAt(children, i);
    if (IsElement(child) && isBlock(child->v.element.tag)) return true;
  }
  return false;
}

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\n\r\f");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n\r\f") - first + 1);
}

void appendFenced(const GumboNode* pre, std::string& buffer) {
  // The text of the code elements inside the pre element, as it stands.
  std::string body;
  // Each stack frame holds a node and the index of its next child to visit, so deep nesting uses
  // heap memory instead of call depth.
  std::vector<std::pair<const GumboNode*, unsigned>> stack{{pre, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector& children = Children(node);
    if (next >= children.length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* child = childAt(children, next++);
    // A code element's text is taken whole; its children are not visited again.
    if (IsElement(child) && child->v.element.tag == GUMBO_TAG_CODE) {
      body += TextContent(child);
    } else if (IsElement(child)) {
      stack.emplace_back(child, 0);
    }
  }
  // With no code element, the pre's own text is used, trimmed.
  if (body.empty()) body = trimmed(TextContent(pre));
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : body) {
    // Counts the current run of backquotes. A body containing "````" has a longest run of 4, so
    // the fence is 5 backquotes; with no run longer than 2, the fence is 3.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A fence longer than any run of backquotes in the code, so the code cannot close it.
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  buffer += fence + "\n" + body + "\n" + fence + "\n\n";
}

}  // namespace

std::vector<ConversionOption> EPUBMarkdownConverter::GetOptions(const std::string& from,
                                                                const std::string& to) const {
  // Only md->epub has options; epub->md has none.
  if (from == "md" && to == "epub") return BookOptions();
  return {};
}

Error EPUBMarkdownConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error EPUBMarkdownConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                     const std::string& output, const std::string& target,
                                     const Options& options,
                                     const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  const std::string source = GetFileFormat(input);
  if (source == "epub" && target == "md") return epubToMarkdown(input, output, progress);
  if (source == "md" && target == "epub") return markdownToEPUB(input, output, options, progress);
  return Error::Make("unsupported conversion: " + source + " to " + target);
}

Error EPUBMarkdownConverter::epubToMarkdown(const std::string& input, const std::string& output,
                                            const ProgressCallback& progress) const {
  EpubArchive archive;
  auto book = ReadBook(archive, input, progress);
  if (!book.ok()) return book.error();
  std::vector<ChapterDocument>& chapters = book->chapters;

  progress(60, "Converting to Markdown");
  std::string buffer;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    // A chapter that fails to parse is skipped, but the numbering still counts it: with chapter 2
    // failing, the headings read "Chapter 1" and then "Chapter 3".
    auto doc = HtmlDocument::Parse(std::move(chapters[i].content));
    if (!doc.ok()) continue;
    // Each chapter gets a numbered level-2 heading; the chapter's own title is not used here.
    buffer += "\n\n## Chapter " + std::to_string(i + 1) + "\n\n";
    convertHTMLToMarkdown(**doc, buffer);
  }

  progress(80, "Saving Markdown file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = WriteWholeFile(output, buffer)) {
    return Error::Wrap("failed to write Markdown", err);
  }
  progress(100, "Conversion completed");
  return {};
}

Error EPUBMarkdownConverter::markdownToEPUB(const std::string& input, const std::string& output,
                                            const Options& options,
                                            const ProgressCallback& progress) const {
  progress(10, "Reading Markdown file");
  auto markdown = ReadWholeFile(input);
  if (!markdown.ok()) return Error::Wrap("failed to read Markdown", markdown.error());
  progress(20, "Converting Markdown to HTML");
  auto html = RenderMarkdownHtml(*markdown, MarkdownDialect::kBook);
  if (!html.ok()) return Error::Wrap("failed to convert Markdown", html.error());
  // Worked out before the Markdown text is freed on the next line.
  const bool has_text = !IsBlank(*markdown);
  *markdown = std::string();
  return WriteBook(std::move(*html), input, output, options, progress, true, has_text);
}

void EPUBMarkdownConverter::convertHTMLToMarkdown(const HtmlDocument& document,
                                                  std::string& buffer) const {
  const GumboNode* body = document.Body();
  if (body == nullptr) return;
  const GumboVector& children = Children(body);
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = childAt(children, i);
    // Only element children are converted; text standing directly under body is not written.
    if (child->type == GUMBO_NODE_ELEMENT) convertBlock(child, buffer, 0);
  }
}

void EPUBMarkdownConverter::convertBlock(const GumboNode* element, std::string& buffer,
                                         int depth) const {
  const GumboTag tag = element->v.element.tag;
  switch (tag) {
    case GUMBO_TAG_P:
      // An empty indent, because paragraph lines start at the margin.
      buffer += JoinParagraph(InlineMarkdownLines(element, false), "") + "\n\n";
      return;
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: {
      std::string text;
      // Lines are joined with spaces because a Markdown heading must fit on one line.
      for (const std::string& line : InlineMarkdownLines(element, false)) {
        text += (text.empty() ? "" : " ") + line;
      }
      buffer +=
          std::string(static_cast<std::size_t>(tag - GUMBO_TAG_H1 + 1), '#') + " " + text + "\n\n";
      return;
    }
    case GUMBO_TAG_HR:
      buffer += "---\n\n";
      return;
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
      // Every list starts at depth 0, however deep the enclosing containers are.
      convertList(element, buffer, tag == GUMBO_TAG_OL, 0);
      return;
    case GUMBO_TAG_PRE:
      appendFenced(element, buffer);
      return;
    case GUMBO_TAG_BLOCKQUOTE:
      // The quote's content is flattened into inline lines, and each line is prefixed with "> ".
      for (const std::string& line : InlineMarkdownLines(element, false)) {
        buffer += "> " + line + "\n";
      }
      buffer += "\n";
      return;
    case GUMBO_TAG_TABLE:
      buffer += PipeTable(element);
      return;
    default:
      break;
  }
  // A container past depth 64, or one without block children, falls through to the image or text
  // handling below.
  if (isContainer(tag) && depth < kMaxBlockDepth && hasBlockChild(element)) {
    convertContainer(element, buffer, depth + 1);
    return;
  }
  const std::vector<const GumboNode*> images = Images(element);
  // When any image is found, only the images are written; the element's text is not.
  if (!images.empty()) {
    for (const GumboNode* img : images) {
      const char* alt = Attribute(img, "alt");
      const char* src = Attribute(img, "src");
      // A missing alt or src becomes an empty string.
      buffer += std::string("![") + (alt ? alt : "") + "](" + (src ? src : "") + ")\n\n";
    }
    return;
  }
  const std::string text = JoinParagraph(InlineMarkdownLines(element, false), "");
  if (!text.empty()) buffer += text + "\n\n";
}

// A container holding blocks: its blocks in order, and each run of inline content between
// them as a paragraph of its own, so that no text is lost.
void EPUBMarkdownConverter::convertContainer(const GumboNode* element, std::string& buffer,
                                             int depth) const {
  // Non-block children are gathered into `run` until the next block, then written as one
  // paragraph.
  const GumboVector& children = Children(element);
  std::vector<const GumboNode*> run;
  auto flushRun = [&] {
    const std::string text = JoinParagraph(InlineMarkdownLines(run), "");
    if (!text.empty()) buffer += text + "\n\n";
    run.clear();
  };
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = childAt(children, i);
    if (IsElement(child) && isBlock(child->v.element.tag)) {
      flushRun();
      // `depth` has already been raised by the caller, so it is passed on unchanged.
      convertBlock(child, buffer, depth);
    } else {
      run.push_back(child);
    }
  }
  flushRun();
}

void EPUBMarkdownConverter::convertList(const GumboNode* list, std::string& buffer, bool ordered,
                                        int depth) const {
  // Two spaces per nesting level.
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const GumboVector& items = Children(list);
  int position = 0;
  for (unsigned i = 0; i < items.length; ++i) {
    const GumboNode* item = childAt(items, i);
    // Non-element children such as white space are skipped and are not numbered.
    if (!IsElement(item)) continue;
    const int k = position++;
    // Beyond the depth limit, nested lists are not walked as lists of their own.
    const bool nest = depth + 1 < kMaxListDepth;
    const std::string marker = ordered ? std::to_string(k + 1) + ". " : "- ";
    const std::string text =
        JoinParagraph(InlineMarkdownLines(item, nest), indent + std::string(marker.size(), ' '));
    // An item with no text writes no marker line, but its nested lists are still written.
    if (!text.empty()) buffer += indent + marker + text + "\n";
    if (!nest) continue;
    const GumboVector& parts = Children(item);
    for (unsigned j = 0; j < parts.length; ++j) {
      const GumboNode* part = childAt(parts, j);
      if (!IsElement(part)) continue;
      const GumboTag tag = part->v.element.tag;
      if (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) {
        convertList(part, buffer, tag == GUMBO_TAG_OL, depth + 1);
      }
    }
  }
  // Only the outermost list ends with a blank line, so nested lists stay attached to their items.
  if (depth == 0) buffer += "\n";
}

}  // namespace transmuto
