// A book as another program writes it (an EPUB 2 package with an NCX, or an EPUB 3 one with a
// navigation document; a cover page drawn in SVG, documents in a subfolder linking to each
// other) comes out of RewriteBook as our own EPUB 3 with its text, images, table of contents
// and metadata.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "backend/converters/ebook/BookRewrite.h"
#include "backend/converters/ebook/EpubWriter.h"
#include "backend/utils/FileIO.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::ZipEntry;

// A cover page whose only picture is an SVG image element reaching images/cover.png through
// xlink:href; the rewrite is expected to turn it into a plain img whose alt text "Cover" matches
// this page's title.
constexpr const char* kCoverPage =
    "<?xml version='1.0' encoding='utf-8'?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
    "<title>Cover</title></head><body><div><svg xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 1 1\"><image width=\"1\" "
    "height=\"1\" xlink:href=\"images/cover.png\"/></svg></div></body></html>";

// Wraps a body fragment in a full XHTML page titled with the book's title and linking a stylesheet
// one folder up. No style.css is put in the book, and the rewritten chapter must hold no
// "stylesheet" text at all.
std::string page(const std::string& body) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
         "<head><title>Harbour Tales</title><link rel=\"stylesheet\" href=\"../style.css\"/>"
         "</head><body class=\"calibre\">" +
         body + "</body></html>";
}

// The book: a cover page, two documents under text/ and a table of three entries, the second
// nested below the first and pointing into the first document, the third into the second; a
// fourth entry names a document the book does not hold.
std::vector<ZipEntry> otherProgramsBook(bool nav) {
  // With nav the package is version 3.0 and lists a manifest item with properties="nav" and a
  // spine without a toc attribute. Without it the package is version 2.0 and lists the NCX, which
  // the spine names through toc="ncx". Both carry meta name="cover" pointing at item id cover,
  // which is the image the output marks as cover-image.
  std::string package =
      std::string("<?xml version='1.0' encoding='utf-8'?>\n<package xmlns=\"http://www.idpf.org/"
                  "2007/opf\" version=\"") +
      (nav ? "3.0" : "2.0") +
      "\" unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:opf=\"http://www.idpf.org/2007/opf\"><dc:language>en</dc:language><dc:title>Harbour "
      "Tales</dc:title><dc:creator opf:role=\"aut\">Ada Lovelace</dc:creator><dc:identifier "
      "id=\"id\">x</dc:identifier><meta name=\"cover\" content=\"cover\"/></metadata><manifest>"
      "<item id=\"cover\" href=\"images/cover.png\" media-type=\"image/png\"/>"
      "<item id=\"tp\" href=\"titlepage.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"p1\" href=\"text/part1.html\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"p2\" href=\"text/part2.html\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"pic\" href=\"images/boats.png\" media-type=\"image/png\"/>";
  package += nav ? "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                   "properties=\"nav\"/></manifest><spine>"
                 : "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
                   "</manifest><spine toc=\"ncx\">";
  package +=
      "<itemref idref=\"tp\"/><itemref idref=\"p1\"/><itemref idref=\"p2\"/></spine></package>";
  // The first label holds a doubled space and a newline; the expected "The First Tide" shows
  // whitespace is collapsed. Entry b sits inside entry a, and entry d points at text/gone.html,
  // which neither the manifest nor the archive holds.
  const std::string ncx =
      "<?xml version='1.0' encoding='utf-8'?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
      "version=\"2005-1\"><head/><docTitle><text>Harbour Tales</text></docTitle><navMap>"
      "<navPoint id=\"a\" playOrder=\"1\"><navLabel><text>The  First\nTide</text></navLabel>"
      "<content src=\"text/part1.html\"/><navPoint id=\"b\" playOrder=\"2\"><navLabel><text>A "
      "smaller part</text></navLabel><content src=\"text/part1.html#sub\"/></navPoint></navPoint>"
      "<navPoint id=\"c\" playOrder=\"3\"><navLabel><text>The Second Tide</text></navLabel>"
      "<content src=\"text/part2.html#top\"/></navPoint><navPoint id=\"d\" playOrder=\"4\">"
      "<navLabel><text>Lost</text></navLabel><content src=\"text/gone.html\"/></navPoint>"
      "</navMap></ncx>";
  // A landmarks nav comes before the toc nav, and no "Landmark" line is expected, so only the toc
  // list becomes the table. The first label carries b markup, yet the expected label is plain
  // text.
  const std::string navigation =
      "<?xml version='1.0' encoding='utf-8'?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title></head><body>"
      "<nav epub:type=\"landmarks\"><ol><li><a href=\"text/part2.html\">Landmark</a></li></ol>"
      "</nav><nav epub:type=\"toc\"><ol><li><a href=\"text/part1.html\">The <b>First</b> Tide"
      "</a><ol><li><a href=\"text/part1.html#sub\">A smaller part</a></li></ol></li><li><a "
      "href=\"text/part2.html#top\">The Second Tide</a></li><li><a href=\"text/gone.html\">Lost"
      "</a></li></ol></nav></body></html>";
  // Only one of nav.xhtml or toc.ncx goes in the archive. part2 links to part1.html#sub and to
  // part1.html without a fragment, and the two links come out differently below. boats.png gets a
  // suffix so its bytes can be told apart from the cover after renaming.
  return {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", testing::ContainerXml({"content.opf"})},
          {"content.opf", package},
          nav ? ZipEntry{"nav.xhtml", navigation} : ZipEntry{"toc.ncx", ncx},
          {"titlepage.xhtml", kCoverPage},
          {"text/part1.html",
           page("<p>The lighthouse keeper counted boats.</p><p><img src=\"../images/boats.png\"/>"
                "</p><h2 id=\"sub\">A smaller part</h2><p>Gulls circled the pier.</p>")},
          {"text/part2.html",
           page("<h1 id=\"top\">The Second Tide</h1><p>See <a href=\"part1.html#sub\">the part"
                "</a> and <a href=\"part1.html\">the start</a>.</p>")},
          {"images/cover.png", testing::TinyPng()},
          {"images/boats.png", testing::TinyPng() + "boats"}};
}

TEST(BookRewrite, KeepsTextImagesTableAndMetadata) {
  // Runs the same checks on the NCX book and then on the navigation-document book; every message
  // carries nav so a failure names the variant.
  for (const bool nav : {false, true}) {
    testing::TempDir dir;
    const std::string input = dir.File("in.epub");
    testing::WriteZip(input, otherProgramsBook(nav));
    auto bytes = RewriteBook(input);
    ASSERT_TRUE(bytes.ok()) << nav << ": " << bytes.error().text();
    ASSERT_TRUE(WriteWholeFile(dir.File("out.epub"), *bytes).ok());
    auto book = testing::ReadZip(dir.File("out.epub"));

    const std::string& opf = book["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>Harbour Tales</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find(">Ada Lovelace</dc:creator>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:language>en</dc:language>"), std::string::npos) << opf;
    // The cover is renamed image_0001.png and flagged cover-image; the picture of boats becomes
    // image_0002.png.
    EXPECT_NE(opf.find("href=\"images/image_0001.png\" media-type=\"image/png\" "
                       "properties=\"cover-image\""),
              std::string::npos)
        << opf;
    EXPECT_EQ(book["OEBPS/images/image_0001.png"], testing::TinyPng());
    EXPECT_EQ(book["OEBPS/images/image_0002.png"], testing::TinyPng() + "boats");

    // Spine order gives titlepage chapter_0001, part1 chapter_0002 and part2 chapter_0003. The
    // entry for gone.html is dropped, fragments are kept, and the same three lines are expected
    // from either source table.
    EXPECT_EQ(testing::NavTocLines(book["OEBPS/nav.xhtml"]),
              "1 The First Tide -> text/chapter_0002.xhtml\n"
              "2 A smaller part -> text/chapter_0002.xhtml#sub\n"
              "1 The Second Tide -> text/chapter_0003.xhtml#top\n")
        << nav;
    const std::string& ncx = book["OEBPS/toc.ncx"];
    // In the NCX, entry b (nav-2) directly follows entry a's content element, so it is nested
    // inside a; depth 2 agrees.
    EXPECT_NE(ncx.find("<content src=\"text/chapter_0002.xhtml\"/><navPoint id=\"nav-2\""),
              std::string::npos)
        << ncx;
    EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"2\"/>"), std::string::npos) << ncx;

    // The SVG cover page shows the cover image; the documents keep their text, picture and
    // links, and take their titles from the table.
    const std::string& cover = book["OEBPS/text/chapter_0001.xhtml"];
    EXPECT_NE(cover.find("<img src=\"../images/image_0001.png\" alt=\"Cover\"/>"),
              std::string::npos)
        << cover;
    EXPECT_NE(cover.find("<title>Cover</title>"), std::string::npos) << cover;
    const std::string& one = book["OEBPS/text/chapter_0002.xhtml"];
    EXPECT_NE(one.find("<title>The First Tide</title>"), std::string::npos) << one;
    EXPECT_NE(one.find("The lighthouse keeper counted boats."), std::string::npos) << one;
    EXPECT_NE(one.find("<img src=\"../images/image_0002.png\" alt=\"\""), std::string::npos)
        << one;
    // The link to the absent stylesheet is not carried into the chapter.
    EXPECT_EQ(one.find("stylesheet"), std::string::npos) << one;
    const std::string& two = book["OEBPS/text/chapter_0003.xhtml"];
    // The link to part1.html#sub is pointed at the renamed chapter in the same folder.
    EXPECT_NE(two.find("<a href=\"chapter_0002.xhtml#sub\">the part</a>"), std::string::npos)
        << two;
    // The link to part1.html without a fragment comes out as an a element with no href.
    EXPECT_NE(two.find("<a>the start</a>"), std::string::npos) << two;
    // Ten entries in all: the package, nav, NCX, three chapters and two images checked above, plus
    // mimetype and META-INF/container.xml. Neither the stylesheet nor the lost document is
    // written.
    EXPECT_EQ(book.size(), 10u) << nav;
  }
}

// A file that is not a zip fails without any error code being checked. A book built with no
// chapters must fail with the application error code ERR_BOOK_NO_CHAPTERS.
TEST(BookRewrite, RefusedBooksAreErrors) {
  testing::TempDir dir;
  const std::string not_zip = dir.Write("a.epub", "plain words");
  EXPECT_FALSE(RewriteBook(not_zip).ok());
  const std::string empty = dir.File("b.epub");
  testing::WriteBook(empty, {});
  auto run = RewriteBook(empty);
  ASSERT_FALSE(run.ok());
  ASSERT_NE(run.error().AsAppError(), nullptr) << run.error().text();
  EXPECT_EQ(run.error().AsAppError()->code, "ERR_BOOK_NO_CHAPTERS");
}

// A table given to the writer nests by levels (a jump of two levels is read as one) and
// leaves out entries that name no section.
TEST(EpubWriterToc, NestsByLevel) {
  EpubWriter writer("T", "A", "en");
  ASSERT_TRUE(writer.AddSection("one", "<p id=\"x\">1</p>").ok());
  ASSERT_TRUE(writer.AddSection("two", "<p>2</p>").ok());
  // Read against the expected lines, each entry gives a label, a section index, a fragment and a
  // level. b asks for level 3 under a level 1 entry and shows at level 2. "gone" names section 2,
  // but only sections 0 and 1 exist, so it is left out.
  writer.SetToc({{"a", 0, "", 1},
                 {"b", 0, "x", 3},
                 {"c", 1, "", 2},
                 {"gone", 2, "", 1},
                 {"d", 1, "", 1}});
  auto bytes = writer.Write();
  ASSERT_TRUE(bytes.ok());
  testing::TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("t.epub"), *bytes).ok());
  auto book = testing::ReadZip(dir.File("t.epub"));
  EXPECT_EQ(testing::NavTocLines(book["OEBPS/nav.xhtml"]),
            "1 a -> text/chapter_0001.xhtml\n"
            "2 b -> text/chapter_0001.xhtml#x\n"
            "2 c -> text/chapter_0002.xhtml\n"
            "1 d -> text/chapter_0002.xhtml\n");
  pugi::xml_document ncx;
  ASSERT_TRUE(ncx.load_string(book["OEBPS/toc.ncx"].c_str()));
  std::string tree;
  // Records each navPoint's parent element name and label in document order. "navPoint>b
  // navPoint>c" shows that b and c both sit inside a, while d returns to the navMap.
  for (const auto& p : ncx.select_nodes("//*[local-name()='navPoint']")) {
    tree += std::string(p.node().parent().name()) + ">" +
            p.node().child("navLabel").child("text").text().get() + " ";
  }
  EXPECT_EQ(tree, "navMap>a navPoint>b navPoint>c navMap>d ");
}

}  // namespace
}  // namespace transmuto
