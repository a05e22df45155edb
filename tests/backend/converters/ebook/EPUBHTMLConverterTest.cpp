/*
 * Drives EPUBHTMLConverter through the test harness in both directions. EPUB books built by
 * WriteBook become a single HTML page, and HTML files become EPUB packages that are read back as
 * zip entries. The fixture holds one converter and one temporary folder, and EPUB output always
 * goes to out/book.epub, so book() sees only the latest conversion. The tests cover option
 * schemas, chapter merging, embedded images, images outside the book, metadata defaults, error
 * texts, cancellation, progress steps, epubcheck validity and very deep nesting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

// Each search resumes one character past the last match, so overlapping matches count; "aaa" holds
// "aa" twice.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class EPUBHTMLConverterTest : public ::testing::Test {
 protected:
  // Only the first chapter's image lies inside the book, at OEBPS/Images/p.png. The second names
  // an absolute path and the third climbs out with ../, so both fall outside it. title and lang go
  // to WriteBook as book metadata.
  std::string threeChapterBook(const std::string& title = "", const std::string& lang = "") {
    const std::string path = dir_.File("book.epub");
    testing::WriteBook(path,
                       {"<h1>One</h1><p>first <img src=\"../Images/p.png\" alt=\"pic\"/></p>",
                        "<p>second <img src=\"/etc/hostname\" alt=\"outside\"/></p>",
                        "<p>third <img src=\"../../../escape.png\" alt=\"up\"/></p>"},
                       {{"OEBPS/Images/p.png", testing::TinyPng()}}, title, lang);
    return path;
  }
  // Writes the HTML under the given name in the temporary folder and converts it into
  // out/book.epub; a later call replaces the earlier book.
  testing::ConvertRun toEpub(const std::string& html, const Options& options = nullptr,
                             const std::string& name = "in.html") {
    return RunConvert(conv_, dir_.Write(name, html), dir_.File("out/book.epub"), "epub", options);
  }
  std::map<std::string, std::string> book() { return testing::ReadZip(dir_.File("out/book.epub")); }

  EPUBHTMLConverter conv_;
  testing::TempDir dir_;
};

TEST_F(EPUBHTMLConverterTest, RecordAndOptions) {
  EXPECT_EQ(conv_.GetName(), "EPUB/HTML Converter");
  EXPECT_EQ(conv_.GetCategory(), "ebook");
  EXPECT_EQ(conv_.GetIcon(), "mdi-book-alphabet");
  EXPECT_EQ(conv_.GetSupportedFormats(), (std::vector<std::string>{"epub->html", "html->epub"}));
  std::string json;
  for (const auto& o : conv_.GetOptions("epub", "html")) json += o.ToJson().dump();
  // The JSON is compared as exact text, so key order, option order and defaults all matter.
  EXPECT_EQ(
      json,
      R"({"key":"mergeChapters","type":"bool","labelKey":"option.mergeChapters.label","descKey":"option.mergeChapters.desc","defaultValue":true,"required":false})"
      R"({"key":"includeImages","type":"bool","labelKey":"option.includeImages.label","descKey":"option.includeImages.desc","defaultValue":true,"required":false})");
  json.clear();
  for (const auto& o : conv_.GetOptions("html", "epub")) json += o.ToJson().dump();
  EXPECT_EQ(
      json,
      R"({"key":"title","type":"string","labelKey":"option.bookTitle.label","descKey":"option.bookTitle.desc","defaultValue":"Untitled Book","required":false})"
      R"({"key":"author","type":"string","labelKey":"option.bookAuthor.label","descKey":"option.bookAuthor.desc","defaultValue":"Unknown Author","required":false})"
      R"({"key":"language","type":"select","labelKey":"option.language.label","descKey":"option.language.desc","defaultValue":"zh-CN","required":false,"options":[{"value":"zh-CN","labelKey":"language.zh"},{"value":"en","labelKey":"language.en"}]})");
  // Options exist only for the two supported pairs; epub to md and the htm extension get none.
  EXPECT_TRUE(conv_.GetOptions("epub", "md").empty());
  EXPECT_TRUE(conv_.GetOptions("htm", "epub").empty());
}

TEST_F(EPUBHTMLConverterTest, EpubToHtmlMergesAndEmbedsImages) {
  static const struct {
    Options options;
    std::size_t hrs;
    std::size_t imgs;
  } cases[] = {
      {nullptr, 2, 1},
      {{{"mergeChapters", false}}, 0, 1},
      {{{"mergeChapters", "false"}, {"includeImages", 0}}, 2, 1},
      {{{"includeImages", false}}, 2, 0},
  };
  const std::string input = threeChapterBook();
  for (const auto& c : cases) {
    auto run = RunConvert(conv_, input, dir_.File("out/book.html"), "html", c.options);
    ASSERT_TRUE(run.error.ok()) << run.error.text();
    const std::string page = testing::ReadFile(dir_.File("out/book.html"));
    EXPECT_EQ(count(page, "<hr>"), c.hrs) << c.options.dump();
    EXPECT_EQ(count(page, "<img"), c.imgs) << c.options.dump();
    EXPECT_NE(page.find("<title>Converted EPUB</title>"), std::string::npos);
    EXPECT_NE(page.find("<html>\n"), std::string::npos);
    if (c.imgs == 1) {
      // The picture is embedded as a base64 data URL of the fixture PNG's bytes.
      EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
      // Images outside the book are not read; their alternative text stands in their place.
      EXPECT_NE(page.find("<p>second outside</p>"), std::string::npos) << page;
      EXPECT_NE(page.find("<p>third up</p>"), std::string::npos) << page;
    }
    // The same six progress steps are reported whatever options are given.
    EXPECT_EQ(run.progress,
              (std::vector<std::pair<int, std::string>>{{10, "Opening EPUB file"},
                                                        {20, "Parsing EPUB structure"},
                                                        {30, "Extracting chapters"},
                                                        {60, "Merging HTML content"},
                                                        {80, "Saving HTML file"},
                                                        {100, "Conversion completed"}}));
  }
}

TEST_F(EPUBHTMLConverterTest, PageTitleAndLanguageFromTheBook) {
  const std::string input = threeChapterBook("Le Livre", "fr");
  ASSERT_TRUE(RunConvert(conv_, input, dir_.File("b.html"), "html").error.ok());
  const std::string page = testing::ReadFile(dir_.File("b.html"));
  // Both the lang attribute and the page title come from the book's metadata.
  EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Le Livre</title>"), std::string::npos);
}

// A picture the book shows in several places is embedded at each of them, with the same
// address, and the page is the same whole however it is written out.
TEST_F(EPUBHTMLConverterTest, RepeatedPictureEmbeddedAtEveryUse) {
  const std::string input = dir_.File("repeat.epub");
  testing::WriteBook(input,
                     {"<p>a <img src=\"../Images/p.png\" alt=\"1\"/></p>",
                      "<p>b <img src=\"../Images/p.png\" alt=\"2\"/>"
                      "<img src=\"../Images/p.png\"/></p>"},
                     {{"OEBPS/Images/p.png", testing::TinyPng()}});
  ASSERT_TRUE(RunConvert(conv_, input, dir_.File("r.html"), "html").error.ok());
  const std::string page = testing::ReadFile(dir_.File("r.html"));
  // The expected address is built with the same Base64Encode, so all three uses must carry the
  // full, identical data URL.
  const std::string address = "data:image/png;base64," + Base64Encode(testing::TinyPng());
  EXPECT_EQ(count(page, "<img src=\"" + address + "\""), 3u) << page;
  EXPECT_EQ(count(page, "<img"), 3u);
  // This is the exact serialisation: img without a closing slash, and no alt attribute where the
  // source had none.
  EXPECT_NE(page.find("<p>b <img src=\"" + address + "\" alt=\"2\"><img src=\"" + address +
                      "\"></p>\n</body>\n</html>"),
            std::string::npos)
      << page;
}

// Each error is matched by prefix; rfind with position 0 is true only when the text starts with
// it. For the missing file, details follow "open ".
TEST_F(EPUBHTMLConverterTest, RefusedInputs) {
  testing::WriteZip(dir_.File("plain.epub"), {{"a.txt", "not a book"}});
  dir_.Write("junk.epub", "not a zip at all");
  dir_.Write("page.htm", "<p>x</p>");
  static const struct {
    const char* input;
    const char* target;
    const char* error;
  } cases[] = {
      {"plain.epub", "html", "failed to find content.opf: container.xml not found"},
      {"junk.epub", "html", "failed to open EPUB: not a zip archive"},
      {"page.htm", "epub", "unsupported conversion: htm to epub"},
      {"plain.epub", "md", "unsupported conversion: epub to md"},
      {"missing.html", "epub", "failed to read HTML: open "},
  };
  for (const auto& c : cases) {
    auto run = RunConvert(conv_, dir_.File(c.input), dir_.File("out/x"), c.target);
    EXPECT_EQ(run.error.text().rfind(c.error, 0), 0u) << c.input << ": " << run.error.text();
  }
  // The context is cancelled before the run starts, so the run must report cancellation and no
  // progress at all.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto run = RunConvert(conv_, dir_.File("plain.epub"), dir_.File("o.html"), "html", nullptr, ctx);
  EXPECT_TRUE(run.error.IsCanceled());
  EXPECT_TRUE(run.progress.empty());
}

TEST_F(EPUBHTMLConverterTest, HtmlToEpubChaptersAndOptions) {
  // The text before the first h1 becomes "Chapter 1", and First and Second become chapters 2 and
  // 3.
  auto run = toEpub("<p>intro</p><h1>First</h1><p>a</p><h1>Second</h1><p>b</p>");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(run.progress,
            (std::vector<std::pair<int, std::string>>{{10, "Reading HTML file"},
                                                      {20, "Creating EPUB structure"},
                                                      {40, "Parsing HTML content"},
                                                      {60, "Splitting into chapters"},
                                                      {80, "Adding chapters to EPUB"},
                                                      {90, "Saving EPUB file"},
                                                      {100, "Conversion completed"}}));
  auto files = book();
  // mimetype must be the archive's first entry.
  EXPECT_EQ(testing::ZipNames(dir_.File("out/book.epub")).front(), "mimetype");
  EXPECT_EQ(files["mimetype"], "application/epub+zip");
  const std::string& nav = files["OEBPS/nav.xhtml"];
  EXPECT_NE(nav.find(">Chapter 1</a>"), std::string::npos) << nav;
  EXPECT_NE(nav.find(">First</a>"), std::string::npos);
  EXPECT_NE(nav.find(">Second</a>"), std::string::npos);
  EXPECT_NE(files["OEBPS/toc.ncx"].find("<text>Second</text>"), std::string::npos);
  EXPECT_NE(files["OEBPS/text/chapter_0003.xhtml"].find("<body>\n<h1>Second</h1>\n<p>b</p>\n\n"),
            std::string::npos);
  const std::string& opf = files["OEBPS/content.opf"];
  EXPECT_NE(opf.find("<dc:title>Untitled Book</dc:title>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:creator id=\"creator\">Unknown Author</dc:creator>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:language>zh-CN</dc:language>"), std::string::npos);
  // The identifier must be a version 4 UUID: a 4 opens the third group, and the fourth group
  // starts with 8, 9, a or b.
  EXPECT_TRUE(std::regex_search(opf, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                "[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The modification time must be UTC to whole seconds with a trailing Z.
  EXPECT_TRUE(std::regex_search(
      opf, std::regex("dcterms:modified\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ<")));

  static const struct {
    Options options;
    const char* name;
    const char* title;
    const char* author;
    const char* language;
  } cases[] = {
      {{{"title", ""}, {"author", 42}}, "in.html", "Untitled Book", "Unknown Author", "zh-CN"},
      {{{"title", "T & T"}, {"author", "A"}, {"language", "fr"}},
       "book.HTML",
       "T &amp; T",
       "A",
       "fr"},
      {{{"language", ""}}, "in.html", "Untitled Book", "Unknown Author", "zh-CN"},
  };
  for (const auto& c : cases) {
    auto r = toEpub("<p>x</p>", c.options, c.name);
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    const std::string package = book()["OEBPS/content.opf"];
    EXPECT_NE(package.find(std::string("<dc:title>") + c.title + "<"), std::string::npos)
        << c.options.dump();
    EXPECT_NE(package.find(std::string("\">") + c.author + "</dc:creator>"), std::string::npos)
        << c.options.dump();
    EXPECT_NE(package.find(std::string("<dc:language>") + c.language + "<"), std::string::npos)
        << c.options.dump();
  }
}

TEST_F(EPUBHTMLConverterTest, UpperCaseEpubExtensionConverts) {
  const std::string input = threeChapterBook();
  // The upper-case .EPUB extension must be accepted for epub to html as well.
  std::filesystem::rename(input, dir_.File("book.EPUB"));
  auto run = RunConvert(conv_, dir_.File("book.EPUB"), dir_.File("o.html"), "html");
  EXPECT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_NE(testing::ReadFile(dir_.File("o.html")).find("<p>third up</p>"), std::string::npos);
}

// Messy HTML with pictures inside and outside its folder makes a book that epubcheck accepts.
TEST_F(EPUBHTMLConverterTest, MessyHtmlMakesAValidBook) {
  // Inside doc/ there are a real a.png and a link.png symlink to secret.png, which lies outside
  // doc/. pics/a.png is a real PNG one folder up, and pics/fake.png is not an image.
  std::filesystem::create_directories(dir_.path() / "pics");
  dir_.Write("pics/a.png", testing::TinyPng());
  dir_.Write("pics/fake.png", "not an image");
  dir_.Write("secret.png", testing::TinyPng());
  std::filesystem::create_directories(dir_.path() / "doc");
  std::filesystem::create_symlink(dir_.File("secret.png"), dir_.path() / "doc" / "link.png");
  std::filesystem::copy_file(dir_.File("pics/a.png"), dir_.path() / "doc" / "a.png");
  // Upper-case tags, unquoted attributes, unclosed elements, entities, script, stylesheet, iframe
  // and video, a remote image, a URL with a space and fragment links across headings.
  const std::string html =
      "<HTML><HEAD><TITLE>t</TITLE><SCRIPT>var x;</SCRIPT><LINK rel=stylesheet href=s.css>"
      "</HEAD><BODY><P>Intro &amp; &copy; &nbsp;<a href=#sec2>jump</a><P>unclosed"
      "<p>quirks<table><tr><td>cell<td>two</table>tail"
      "<H1 id=sec1 class=big>First</H1><UL><LI>one<LI>two <B>bold</B></UL>"
      "<img src=\"a.png\" alt=\"inside\"><img src=\"../secret.png\" alt=\"up\">"
      "<img src=\"link.png\" alt=\"linked\"><img src=\"" +
      dir_.File("secret.png") +
      "\" alt=\"absolute\"><img src=\"http://example.com/x.png\" alt=\"remote\">"
      "<p><img src=\"../pics/fake.png\" alt=\"fake\"><img src=\"a.png?v=1\" alt=\"again\">"
      "<iframe src=\"http://example.com\"></iframe><video src=v.mp4></video>"
      "<h1 id=sec2>Second</h1><p>back to <a href=\"#sec1\">first</a>"
      "<a href=\"http://example.com/a b\">web</a><font color=red>old</font><center>c</center>";
  const std::string input = dir_.Write("doc/page.html", html);
  auto run = RunConvert(conv_, input, dir_.File("out/book.epub"), "epub",
                        {{"title", "Messy"}, {"language", "en"}});
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  auto files = book();
  std::vector<std::string> images;
  for (const auto& [name, bytes] : files) {
    if (name.rfind("OEBPS/images/", 0) == 0) images.push_back(name);
  }
  // Only one image file ends up in the book, although a.png is used twice, once with ?v=1.
  EXPECT_EQ(images, std::vector<std::string>{"OEBPS/images/image_0001.png"});
  const std::string second = files["OEBPS/text/chapter_0002.xhtml"];
  // After the one kept image, the picture one folder up, the symlink, the absolute path and the
  // remote URL each leave only their alt text, one per line.
  EXPECT_NE(second.find("<img src=\"../images/image_0001.png\" alt=\"inside\" "
                        "/>\nup\nlinked\nabsolute\nremote\n"),
            std::string::npos)
      << second;
  const std::string first = files["OEBPS/text/chapter_0001.xhtml"];
  // #sec2 points at the heading Second, which starts chapter 3 (intro 1, First 2, Second 3).
  EXPECT_NE(first.find("<a href=\"chapter_0003.xhtml#sec2\">jump</a>"), std::string::npos) << first;
  // The unclosed p is closed before the table begins.
  EXPECT_NE(first.find("<p>quirks</p><table>"), std::string::npos) << first;
  EXPECT_EQ(first.find("script"), std::string::npos);
  EXPECT_EQ(files["OEBPS/text/chapter_0003.xhtml"].find("iframe"), std::string::npos);

  // epubcheck must exit with 0 and report no ERROR line.
  const auto check = testing::RunEpubcheck(dir_.File("out/book.epub"));
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

TEST_F(EPUBHTMLConverterTest, DeepHtmlConvertsBothWays) {
  std::string html = "<h1>Deep</h1>";
  // 100000 unclosed nested divs must convert to EPUB and back, with the text "bottom" kept.
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += "bottom";
  auto run = toEpub(html);
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  auto back = RunConvert(conv_, dir_.File("out/book.epub"), dir_.File("back.html"), "html");
  ASSERT_TRUE(back.error.ok()) << back.error.text();
  EXPECT_NE(testing::ReadFile(dir_.File("back.html")).find("bottom"), std::string::npos);
}

}  // namespace
}  // namespace transmuto
