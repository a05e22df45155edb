/*
 * Checks how EpubReader turns an opened archive into a book: FindContentOPF picks the package file
 * through a container entry, ExtractChapters walks that package's spine to readable chapter
 * documents, and ReadBookMetadata pulls the title and language. Package hrefs are resolved against
 * the package's folder by JoinBookPath and BookFolder, which clean paths as text. The fixture
 * writes each case to a fresh file and reopens it, so cases never share an archive.
 */
#include <gtest/gtest.h>

#include "backend/converters/ebook/EpubReader.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::ChapterXhtml;
using testing::ContainerXml;
using testing::PackageXml;
using testing::ZipEntry;

class EpubReaderTest : public ::testing::Test {
 protected:
  // Opens an archive of `entries`.
  EpubArchive& open(const std::vector<ZipEntry>& entries) {
    // count_ gives each archive its own file name; the returned reference lasts only until the
    // next call replaces archive_.
    const std::string path = dir_.File("book" + std::to_string(++count_) + ".epub");
    testing::WriteZip(path, entries);
    archive_ = std::make_unique<EpubArchive>();
    EXPECT_TRUE(archive_->Open(path).ok());
    return *archive_;
  }
  static std::vector<std::string> paths(const std::vector<ChapterDocument>& chapters) {
    std::vector<std::string> out;
    for (const auto& c : chapters) out.push_back(c.path);
    return out;
  }

  testing::TempDir dir_;
  std::unique_ptr<EpubArchive> archive_;
  int count_ = 0;
};

// Any entry whose name ends in container.xml is searched; one that fails to parse, lists no
// rootfile or declares an encoding other than UTF-8 is passed over, and within a good one the
// first rootfile wins.
TEST_F(EpubReaderTest, FindContentOPF) {
  static const struct {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* want;  // the path, or the error text after "!"
  } cases[] = {
      {"two rootfiles: the first counts",
       {{"mimetype", "x"}, {"META-INF/container.xml", ContainerXml({"a/one.opf", "two.opf"})}},
       "a/one.opf"},
      {"no container entry",
       {{"mimetype", "x"}, {"content.opf", "<package/>"}},
       "!container.xml not found"},
      {"any name ending in container.xml",
       {{"mimetype", "x"}, {"x/mycontainer.xml", ContainerXml({"p.opf"})}},
       "p.opf"},
      {"an unreadable container is passed over",
       {{"mimetype", "x"},
        {"META-INF/container.xml", "<container><rootfiles>"},
        {"other/container.xml", ContainerXml({"second.opf"})}},
       "second.opf"},
      {"a container without rootfile is passed over",
       {{"mimetype", "x"}, {"META-INF/container.xml", "<container><rootfiles/></container>"}},
       "!container.xml not found"},
      {"a container in another encoding is passed over",
       {{"mimetype", "x"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + ContainerXml({"p.opf"}).substr(22)}},
       "!container.xml not found"},
  };
  for (const auto& c : cases) {
    auto got = FindContentOPF(open(c.entries));
    // A want starting with ! expects failure, and c.want + 1 skips that mark to give the error
    // text.
    if (c.want[0] == '!') {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.want + 1) << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

// Hrefs are joined to the folder OEBPS, so ../Text/a.xhtml becomes Text/a.xhtml and
// ./Text//b.xhtml becomes OEBPS/Text/b.xhtml. Tracing the spine a, pic, gone, b, unknown, h, a:
// the image item, the item whose file is absent and the idref with no manifest item drop out,
// text/html is accepted and repeats stay, giving a, b, b, a.
TEST_F(EpubReaderTest, ExtractChaptersInSpineOrder) {
  const std::string opf = PackageXml({{"b", "Text/b.xhtml"},
                                      {"a", "../Text/a.xhtml"},
                                      {"pic", "img/p.jpg", "image/jpeg"},
                                      {"gone", "Text/missing.xhtml"},
                                      {"h", "./Text//b.xhtml", "text/html"}},
                                     {"a", "pic", "gone", "b", "unknown", "h", "a"});
  EpubArchive& book = open({{"mimetype", "x"},
                            {"OEBPS/content.opf", opf},
                            {"Text/a.xhtml", ChapterXhtml("<p>A</p>")},
                            {"OEBPS/Text/b.xhtml", ChapterXhtml("<p>B</p>")},
                            {"OEBPS/img/p.jpg", "\xFF\xD8\xFF"}});
  auto chapters = ExtractChapters(book, "OEBPS/content.opf");
  ASSERT_TRUE(chapters.ok()) << chapters.error().text();
  EXPECT_EQ(paths(*chapters), (std::vector<std::string>{"Text/a.xhtml", "OEBPS/Text/b.xhtml",
                                                        "OEBPS/Text/b.xhtml", "Text/a.xhtml"}));
  EXPECT_NE((*chapters)[1].content.find("<p>B</p>"), std::string::npos);
}

// At the root BookFolder gives ., and the href still resolves to plain c1.xhtml.
TEST_F(EpubReaderTest, PackageInTheArchiveRoot) {
  EpubArchive& book = open({{"mimetype", "x"},
                            {"content.opf", PackageXml({{"c", "c1.xhtml"}}, {"c"})},
                            {"c1.xhtml", ChapterXhtml("<p>root</p>")}});
  auto chapters = ExtractChapters(book, "content.opf");
  ASSERT_TRUE(chapters.ok());
  EXPECT_EQ(paths(*chapters), std::vector<std::string>{"c1.xhtml"});
}

// Every archive holds p.opf; a package path that is absent, climbs out or is absolute yields no
// chapters and no error, while a broken or non-UTF-8 package fails, matched by prefix through
// rfind at position 0.
TEST_F(EpubReaderTest, PackageFailures) {
  static const struct {
    const char* opf_path;
    const char* opf;
    const char* error;  // empty: no error and no chapters
  } cases[] = {
      {"missing.opf", "<package/>", ""},
      {"../outside.opf", "<package/>", ""},
      {"/etc/passwd", "<package/>", ""},
      {"p.opf", "<package><manifest>", "XML syntax error"},
      {"p.opf", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><package/>",
       "XML declares the encoding \"UTF-16\"; only UTF-8 is read"},
  };
  for (const auto& c : cases) {
    EpubArchive& book = open({{"mimetype", "x"}, {"p.opf", c.opf}});
    auto chapters = ExtractChapters(book, c.opf_path);
    if (*c.error == '\0') {
      ASSERT_TRUE(chapters.ok()) << c.opf_path;
      EXPECT_TRUE(chapters->empty()) << c.opf_path;
    } else {
      ASSERT_FALSE(chapters.ok()) << c.opf;
      EXPECT_EQ(chapters.error().text().rfind(c.error, 0), 0u) << chapters.error().text();
    }
  }
}

TEST_F(EpubReaderTest, MetadataTitleAndLanguage) {
  EpubArchive& book = open({{"mimetype", "x"}, {"p.opf", PackageXml({}, {}, " My Book ", "fr")}});
  // The title is trimmed of surrounding spaces; a package that is not there gives empty metadata
  // rather than an error.
  const BookMetadata meta = ReadBookMetadata(book, "p.opf");
  EXPECT_EQ(meta.title, "My Book");
  EXPECT_EQ(meta.language, "fr");
  EXPECT_TRUE(ReadBookMetadata(book, "none.opf").title.empty());
}

// Joining works on text alone: .. removes a folder segment while one is left, so under . both
// leading .. steps stay; backslashes become slashes, empty and . segments vanish, and percent
// escapes and fragments pass through.
TEST(JoinBookPathTest, CleansLexically) {
  static const struct {
    const char* folder;
    const char* href;
    const char* want;
  } cases[] = {
      {"OEBPS", "Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS", "../Text/ch1.xhtml", "Text/ch1.xhtml"},
      {".", "Text/./a//b.xhtml", "Text/a/b.xhtml"},
      {".", "../../x", "../../x"},
      {"a", "b\\c.xhtml", "a/b/c.xhtml"},
      {"OEBPS", "ch%201.xhtml#frag", "OEBPS/ch%201.xhtml#frag"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinBookPath(c.folder, c.href), c.want) << c.folder << " + " << c.href;
  }
  EXPECT_EQ(BookFolder("OEBPS/content.opf"), "OEBPS");
  EXPECT_EQ(BookFolder("content.opf"), ".");
}

}  // namespace
}  // namespace transmuto
