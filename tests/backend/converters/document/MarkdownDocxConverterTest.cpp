/*
 * Tests the Markdown-to-DOCX converter at two levels. The first is generateDocxBody, whose body
 * XML and collected lists and hyperlinks are compared exactly against markup built by the small
 * helpers below. The second is whole conversions through RunConvert, whose package is then opened
 * with Python's zipfile, unzip, python-docx and pandoc. The helpers let each case state only the
 * paragraph and run structure, since the surrounding tags are always spelt the same way.
 * AppendXmlEscaped, the progress steps, the read-error text and the advertised formats are checked
 * as well.
 */
#include <gtest/gtest.h>

#include "backend/converters/document/DocxPackage.h"
#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/utils/XmlEscape.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;
using testing::Shell;
using testing::TempDir;

// Every text run the helpers build carries this attribute, so spaces at the ends of a run survive;
// the soft line break in WritesTheBody is a run without it and is therefore spelt out by hand.
const std::string kSpace = " xml:space=\"preserve\"";
// The text goes in as given, so callers pass it already escaped, as in "x&lt;y".
std::string r(const std::string& text) {
  return "<w:r><w:t" + kSpace + ">" + text + "</w:t></w:r>";
}
// The properties are placed in the order given, and that order counts because every case is
// compared as one exact string: "<w:b/><w:i/>" and "<w:i/><w:b/>" differ.
std::string rp(const std::string& props, const std::string& text) {
  return "<w:r><w:rPr>" + props + "</w:rPr><w:t" + kSpace + ">" + text + "</w:t></w:r>";
}
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
// `more` lands inside pPr after pStyle; item and code use it for numbering and indentation.
std::string styled(const std::string& style, const std::string& runs,
                   const std::string& more = "") {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + more + "</w:pPr>" + runs + "</w:p>";
}
// item(1, 2, r("c")) gives a ListParagraph with ilvl 1 and numId 2, followed by any indentation in
// `ind`.
std::string item(int level, int num, const std::string& runs, const std::string& ind = "") {
  return styled("ListParagraph", runs,
                "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                    std::to_string(num) + "\"/></w:numPr>" + ind);
}
// Left open after the opening w:t so that code() can append the line and close the run.
const std::string kCodeRun =
    "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr><w:t" + kSpace + ">";
// An empty line gives a Code paragraph with no run at all, which is how blank lines inside a fence
// are expected; the lone empty line of "```\n```" instead expects an empty run and is written by
// hand.
std::string code(const std::string& line, const std::string& ind = "") {
  return styled("Code", line.empty() ? "" : kCodeRun + line + "</w:t></w:r>", ind);
}

// On failure this records a test failure tagged with the Markdown and returns an empty DocxBody,
// so the caller's comparison fails instead of reading a failed result.
DocxBody body(const std::string& markdown) {
  auto b = MarkdownDocxConverter::generateDocxBody(markdown);
  EXPECT_TRUE(b.ok()) << markdown;
  return b.ok() ? *b : DocxBody{};
}

// Each case pairs Markdown with the exact body XML. Notable expectations include: "{#id}" dropped
// from heading text, raw HTML giving nothing, and a soft break becoming a space run while a
// backslash break becomes w:br. The first list uses numId 1 and a nested list numId 2.
TEST(MarkdownDocxConverter, WritesTheBody) {
  static const struct {
    const char* markdown;
    std::string xml;
  } cases[] = {
      {"", ""},
      {"# Title", styled("Heading1", r("Title"))},
      {"###### Six {#id}", styled("Heading6", r("Six"))},
      {"**bold *both***", p(rp("<w:b/>", "bold ") + rp("<w:b/><w:i/>", "both"))},
      {"a `x<y` b", p(r("a ") +
                      "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:shd "
                      "w:val=\"clear\" w:color=\"auto\" w:fill=\"F0F0F0\"/></w:rPr><w:t" +
                      kSpace + ">x&lt;y</w:t></w:r>" + r(" b"))},
      {"one\ntwo\\\nthree",
       p(r("one") + "<w:r><w:t> </w:t></w:r>" + r("two") + "<w:r><w:br/></w:r>" + r("three"))},
      {"& < > \" '", p(r("&amp; &lt; &gt; &quot; &apos;"))},
      {"---",
       "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
       "w:color=\"auto\"/></w:pBdr></w:pPr></w:p>"},
      {"```\n```", styled("Code", kCodeRun + "</w:t></w:r>")},  // the only, empty line
      {"<div>raw</div>", ""},
      // Strikethrough is marked.
      {"~~gone~~ kept", p(rp("<w:strike/>", "gone") + r(" kept"))},
      // Ordered lists show numbers through the numbering part; nested items keep their level,
      // and the outer list goes on counting after them.
      {"1. a\n2. b", item(0, 1, r("a")) + item(0, 1, r("b"))},
      {"1. a\n2. b\n   - c\n   - d\n3. e", item(0, 1, r("a")) + item(0, 1, r("b")) +
                                               item(1, 2, r("c")) + item(1, 2, r("d")) +
                                               item(0, 1, r("e"))},
      {"- a\n\n  more", item(0, 1, r("a")) + styled("ListParagraph", r("more"))},
      {"- - x", item(0, 1, "") + item(1, 2, r("x"))},
      // Code blocks keep their blank lines.
      {"```go\na\n\n  b\n```", code("a") + code("") + code("  b")},
      // Quotes keep what is inside them, indented as the quote.
      {"> para\n> - item\n>\n> ```\n> code\n> ```\n>\n> > deeper",
       styled("Quote", r("para")) +
           item(0, 1, r("item"), "<w:ind w:left=\"1440\" w:hanging=\"360\"/>") +
           code("code", "<w:ind w:left=\"720\"/>") +
           styled("Quote", r("deeper"), "<w:ind w:left=\"1440\"/>")},
      // Links become hyperlinks; links inside the page stay text.
      {"[site](<https://e.com/a b>) and [top](#top)",
       p("<w:hyperlink r:id=\"rId3\" w:history=\"1\">" +
         rp("<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>", "site") + "</w:hyperlink>" +
         r(" and ") + r("top"))},
      // Tables become Word tables with a bold header row.
      {"| H1 | *H2* |\n|----|:--:|\n| a | **b** |",
       "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
       "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
       "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"4680\"/><w:gridCol w:w=\"4680\"/>"
       "</w:tblGrid><w:tr><w:trPr><w:tblHeader/></w:trPr>"
       "<w:tc><w:tcPr><w:tcW w:w=\"4680\" w:type=\"dxa\"/></w:tcPr><w:p>" +
           rp("<w:b/>", "H1") +
           "</w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"4680\" w:type=\"dxa\"/></w:tcPr><w:p>"
           "<w:pPr><w:jc w:val=\"center\"/></w:pPr>" +
           rp("<w:b/><w:i/>", "H2") +
           "</w:p></w:tc></w:tr><w:tr>"
           "<w:tc><w:tcPr><w:tcW w:w=\"4680\" w:type=\"dxa\"/></w:tcPr><w:p>" +
           r("a") +
           "</w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"4680\" w:type=\"dxa\"/></w:tcPr><w:p>"
           "<w:pPr><w:jc w:val=\"center\"/></w:pPr>" +
           rp("<w:b/>", "b") + "</w:p></w:tc></w:tr></w:tbl>"},
  };
  // Streaming the Markdown identifies which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(body(c.markdown).xml, c.xml) << c.markdown;
  }
}

TEST(MarkdownDocxConverter, CollectsListsAndHyperlinks) {
  const DocxBody b =
      body("1. a\n   - b\n2. c\n\n- d\n\n[x](<https://e.com/a b>) [y](other.md) [z](#t)");
  // ASSERT stops the test before the indexing below can go out of range.
  ASSERT_EQ(b.lists.size(), 3u);
  EXPECT_TRUE(b.lists[0].ordered);
  EXPECT_EQ(b.lists[0].level, 0);
  EXPECT_FALSE(b.lists[1].ordered);
  EXPECT_EQ(b.lists[1].level, 1);
  EXPECT_EQ(b.lists[2].level, 0);
  EXPECT_EQ(b.hyperlinks, (std::vector<std::string>{"https://e.com/a b", "other.md"}));
  // The first hyperlink gets relationship rId3, its space is percent-encoded in Target, and it is
  // marked External; rId2 points at the numbering part.
  const std::string rels = DocumentRelsXml(b);
  EXPECT_NE(
      rels.find("<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/hyperlink\" Target=\"https://e.com/a%20b\" "
                "TargetMode=\"External\"/>"),
      std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/numbering\" Target=\"numbering.xml\""),
            std::string::npos);
  // The part must hold numId 2 based on abstractNum 0 with a level-1 start override of 1.
  const std::string numbering = NumberingXml(b);
  EXPECT_NE(numbering.find("<w:num w:numId=\"2\">\n    <w:abstractNumId w:val=\"0\"/>\n    "
                           "<w:lvlOverride w:ilvl=\"1\">\n      <w:startOverride w:val=\"1\"/>"),
            std::string::npos)
      << numbering;
}

// Word tables hold at most 63 columns: a wider table keeps its text, one paragraph per row.
TEST(MarkdownDocxConverter, TooWideTableBecomesRows) {
  // 64 columns, one more than the limit: header cells h0…h63, a rule row, and one data row v0…v63.
  std::string head = "|", rule = "|", row = "|";
  for (int c = 0; c < 64; ++c) {
    head += "h" + std::to_string(c) + "|";
    rule += "---|";
    row += "v" + std::to_string(c) + "|";
  }
  const std::string xml = body(head + "\n" + rule + "\n" + row + "\n").xml;
  // rfind(…, 0) == 0 is a prefix test: the output opens with the header row as one paragraph of
  // bold cells joined by " | " runs, not a table.
  EXPECT_EQ(xml.find("<w:tbl>"), std::string::npos);
  EXPECT_EQ(xml.rfind("<w:p>" + rp("<w:b/>", "h0") + r(" | ") + rp("<w:b/>", "h1"), 0), 0u)
      << xml.substr(0, 300);
  // The last two cells ending the data paragraph show that no cell past the limit is dropped.
  EXPECT_NE(xml.find(r("v62") + r(" | ") + r("v63") + "</w:p>"), std::string::npos);
}

// Under kBoth the five XML specials become entities, while tab, newline and valid multibyte UTF-8
// pass unchanged. Control characters, including the NUL kept by building the string with an
// explicit length of 5, become U+FFFD (EF BF BD). In the last case each lone byte gives one
// replacement and each of the two three-byte sequences gives three.
TEST(MarkdownDocxConverter, EscapesWhatXmlCannotCarry) {
  static const struct {
    std::string in, out;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\tline\n中文 ünï", "tab\tline\n中文 ünï"},
      {std::string("x\x01y\0z", 5), "x\xEF\xBF\xBDy\xEF\xBF\xBDz"},
      {"bad \xFF \xC3 \xED\xA0\x80 \xEF\xBF\xBF end",
       "bad \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendXmlEscaped(out, c.in, XmlQuotes::kBoth);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The package: entries in order, deflated, no modification time; the parts as fixed.
TEST(MarkdownDocxConverter, WritesThePackage) {
  // The output path sits in a "deep" folder that does not exist yet, so the conversion has to
  // create it.
  TempDir dir;
  MarkdownDocxConverter converter;
  const std::string out = dir.File("deep/empty.docx");
  auto run = RunConvert(converter, dir.Write("empty.md", ""), out, "docx");
  ASSERT_FALSE(run.error) << run.error.text();
  std::vector<int> percents;
  for (const auto& pr : run.progress) percents.push_back(pr.first);
  // Five progress reports, always ending at 100.
  EXPECT_EQ(percents, (std::vector<int>{10, 30, 50, 70, 100}));
  // Python lists each zip entry with its compression type (8 is deflate) and its date_time, where
  // 1980 with zeroed fields means no timestamp. The order must match exactly, and this empty
  // source lists no numbering part.
  EXPECT_EQ(Shell("/usr/bin/python3 -c 'import sys, zipfile\n"
                  "for i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                  "print(i.filename, i.compress_type, i.date_time)' " +
                  out),
            "[Content_Types].xml 8 (1980, 0, 0, 0, 0, 0)\n"
            "_rels/.rels 8 (1980, 0, 0, 0, 0, 0)\n"
            "word/_rels/document.xml.rels 8 (1980, 0, 0, 0, 0, 0)\n"
            "word/styles.xml 8 (1980, 0, 0, 0, 0, 0)\n"
            "word/document.xml 8 (1980, 0, 0, 0, 0, 0)\n");
  // An empty source leaves only the indented blank line between w:body and sectPr. The page is
  // 12240×15840 twips, which is 8.5×11 inches, with 1440-twip (one-inch) margins.
  const std::string document = Shell("unzip -p " + out + " word/document.xml");
  EXPECT_EQ(
      document,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
      "  <w:body>\n    \n    <w:sectPr>\n      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
      "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>\n"
      "    </w:sectPr>\n  </w:body>\n</w:document>");
  // Sizes are in half-points: 36 makes Heading 2 18 pt, and 20 below makes code 10 pt.
  const std::string styles = Shell("unzip -p " + out + " word/styles.xml");
  EXPECT_NE(styles.find("  <w:style w:type=\"paragraph\" w:styleId=\"Heading2\">\n"
                        "    <w:name w:val=\"Heading 2\"/>\n    <w:basedOn w:val=\"Normal\"/>\n"
                        "    <w:pPr><w:spacing w:before=\"360\" w:after=\"120\"/></w:pPr>\n"
                        "    <w:rPr><w:b/><w:sz w:val=\"36\"/><w:szCs w:val=\"36\"/></w:rPr>\n"
                        "  </w:style>\n"),
            std::string::npos)
      << styles;
  EXPECT_NE(styles.find("<w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>"
                        "<w:sz w:val=\"20\"/></w:rPr>"),
            std::string::npos);
  // Opening the package with python-docx tries a second reader; nothing is compared.
  Shell("/usr/bin/python3 -c 'import docx,sys; docx.Document(sys.argv[1])' " + out);
}

// Word-compatible readers open what we write and find every text of the source in it.
TEST(MarkdownDocxConverter, OthersReadEveryText) {
  // The source touches each construct the converter handles, including nested ordered lists, a
  // quote holding a list and code, a table, a blank line inside a fence and a definition list.
  TempDir dir;
  const std::string markdown =
      "# Heading one\n\nPlain *emphasis* **strong** ~~struck~~ `span` [link text](https://e.com)"
      " [anchor](#top) 中文内容.\n\n"
      "1. first item\n2. second item\n   - nested alpha\n   - nested beta\n     1. deeper gamma\n"
      "3. third item\n\n"
      "> quoted words\n> - quoted item\n>\n> ```\n> quoted code\n> ```\n\n"
      "| Col A | Col B |\n|---|---|\n| cell one | cell *two* |\n| cell three | cell four |\n\n"
      "```\ncode line one\n\ncode line two\n```\n\nTerm word\n: definition words\n";
  const std::string out = dir.File("all.docx");
  MarkdownDocxConverter converter;
  auto run = RunConvert(converter, dir.Write("all.md", markdown), out, "docx");
  ASSERT_FALSE(run.error) << run.error.text();
  Shell("/usr/bin/python3 -c 'import docx,sys; docx.Document(sys.argv[1])' " + out);
  // --wrap=none keeps each text on one line so that the plain substring searches can find it.
  const std::string plain = Shell("pandoc -f docx -t plain --wrap=none " + out);
  for (const char* text :
       {"Heading one",  "emphasis",        "strong",       "struck",        "span",
        "link text",    "anchor",          "中文内容",     "first item",    "second item",
        "nested alpha", "nested beta",     "deeper gamma", "third item",    "quoted words",
        "quoted item",  "quoted code",     "Col A",        "Col B",         "cell one",
        "cell two",     "cell three",      "cell four",    "code line one", "code line two",
        "Term word",    "definition words"}) {
    // Each missing text is reported together with pandoc's whole output.
    EXPECT_NE(plain.find(text), std::string::npos) << text << "\n" << plain;
  }
  // pandoc reads the numbering part: the third item is numbered 3 after the nested list.
  EXPECT_NE(plain.find("3.  third item"), std::string::npos) << plain;
}

// A missing input must fail with text starting "failed to read file: ". The second run fails
// because the output's parent "file" is a regular file, so no folder can be made there. The
// converter offers no options and names both "md" and "markdown" as sources.
TEST(MarkdownDocxConverter, FailsCleanly) {
  TempDir dir;
  MarkdownDocxConverter c;
  auto run = RunConvert(c, dir.File("missing.md"), dir.File("o.docx"), "docx");
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error.text().rfind("failed to read file: ", 0), 0u) << run.error.text();
  dir.Write("file", "x");
  run = RunConvert(c, dir.Write("a.md", "x"), dir.File("file/o.docx"), "docx");
  EXPECT_TRUE(run.error);
  EXPECT_TRUE(c.GetOptions("md", "docx").empty());
  EXPECT_EQ(c.GetSupportedFormats(), (std::vector<std::string>{"md->docx", "markdown->docx"}));
}

}  // namespace
}  // namespace transmuto
