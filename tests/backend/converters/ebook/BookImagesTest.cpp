#include <gtest/gtest.h>

#include "backend/converters/ebook/BookImages.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// One picture reached from chapters in different folders and by differently spelt addresses is
// read and encoded once: every use is handed the same address.
TEST(BookImageEmbedderTest, EachImageIsEncodedOnceForAllItsUses) {
  testing::TempDir dir;
  const std::string path = dir.File("book.epub");
  testing::WriteZip(path, {{"mimetype", "application/epub+zip"},
                           {"OEBPS/Images/p.png", testing::TinyPng()},
                           {"OEBPS/Images/q.png", testing::TinyPng() + "x"},
                           {"OEBPS/Images/not.png", "plain text"}});
  EpubArchive archive;
  ASSERT_TRUE(archive.Open(path).ok());
  BookImageEmbedder embedder(archive);

  const auto first = embedder.DataAddress("OEBPS/Text/a.xhtml", "../Images/p.png");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "data:image/png;base64," + Base64Encode(testing::TinyPng()));
  for (const auto& [chapter, src] : std::vector<std::pair<std::string, std::string>>{
           {"OEBPS/Text/b.xhtml", "../Images/p.png#frag"},
           {"OEBPS/c.xhtml", "Images/p.png"},
           {"OEBPS/Text/d.xhtml", "../Images/%70.png"}}) {
    const auto again = embedder.DataAddress(chapter, src);
    ASSERT_TRUE(again.has_value()) << src;
    EXPECT_EQ(again->data(), first->data()) << src;  // the one stored encoding
    EXPECT_EQ(again->size(), first->size()) << src;
  }
  const auto other = embedder.DataAddress("OEBPS/c.xhtml", "Images/q.png");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->data(), first->data());
  EXPECT_EQ(*other, "data:image/png;base64," + Base64Encode(testing::TinyPng() + "x"));

  // Data addresses of images pass as they are; what is not an image gives nothing, every time.
  const std::string_view inline_image = "data:image/gif;base64,R0lGODlh";
  EXPECT_EQ(embedder.DataAddress("OEBPS/c.xhtml", inline_image), inline_image);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(embedder.DataAddress("OEBPS/c.xhtml", "Images/not.png").has_value());
    EXPECT_FALSE(embedder.DataAddress("OEBPS/c.xhtml", "Images/missing.png").has_value());
  }
}

}  // namespace
}  // namespace transmuto
