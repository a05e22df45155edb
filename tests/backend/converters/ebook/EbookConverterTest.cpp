/*
 * Tests the Calibre-backed ebook converter. It covers the argument list built for ebook-convert,
 * the converter's pairs, options and format records in the registry, and the errors when the tool
 * is absent or the run is cancelled before it starts. In the CalibreBooks suite it also runs real
 * conversions through the installed ebook-convert. That suite builds its source books once in a
 * shared temporary folder and points TMPDIR at its tmp subfolder for each test, so
 * privateFoldersLeft() can see any transmuto-calibre- folder a run left behind. Outputs are read
 * back with ebook-convert, ebook-meta, epubcheck, Python's zipfile and /proc, so these tests need
 * Calibre, ImageMagick's convert and python3.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "backend/utils/ErrorTexts.h"
#include "backend/converters/Registration.h"
#include "backend/converters/Registry.h"
#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "backend/converters/ebook/EbookConverter.h"
#include "backend/utils/FileUtils.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;
using testing::ConvertRun;
using testing::RunConvert;
using testing::Shell;
using testing::TempDir;

TEST(CalibreArguments, Table) {
  // Relative and dash-leading paths are expected to be resolved against the test's working
  // directory.
  const std::string cwd = fs::current_path().string();
  static const struct {
    const char* input;
    const char* output;
    const char* options;  // JSON
    std::vector<std::string> args;
  } cases[] = {
      {"/b/in.mobi", "/o/out.epub", "{}", {"/b/in.mobi", "/o/out.epub", "--embed-all-fonts"}},
      {"/b/in.mobi", "/o/out.epub", "null", {"/b/in.mobi", "/o/out.epub", "--embed-all-fonts"}},
      {"/b/in.mobi",
       "/o/out.epub",
       R"({"embedFonts":true})",
       {"/b/in.mobi", "/o/out.epub", "--embed-all-fonts"}},
      {"/b/in.mobi", "/o/out.epub", R"({"embedFonts":false})", {"/b/in.mobi", "/o/out.epub"}},
      {"/b/in.mobi",
       "/o/out.epub",
       R"({"embedFonts":"false"})",
       {"/b/in.mobi", "/o/out.epub", "--embed-all-fonts"}},
      {"/b/in.mobi",
       "/o/out.epub",
       R"({"embedFonts":0})",
       {"/b/in.mobi", "/o/out.epub", "--embed-all-fonts"}},
      {"/b/x.epub",
       "/o/x.pdf",
       R"({"other":false})",
       {"/b/x.epub", "/o/x.pdf", "--embed-all-fonts"}},
      // Text is read as plain paragraphs, whatever it looks like.
      {"/b/notes.txt",
       "/o/notes.azw3",
       "{}",
       {"/b/notes.txt", "/o/notes.azw3", "--embed-all-fonts", "--formatting-type=plain"}},
      {"/b/notes.txt",
       "/o/notes.epub",
       R"({"embedFonts":false})",
       {"/b/notes.txt", "/o/notes.epub", "--formatting-type=plain"}},
      {"/b/notes.epub",
       "/o/notes.txt",
       R"({"embedFonts":false})",
       {"/b/notes.epub", "/o/notes.txt"}},
      // Names that could pass for options become absolute paths.
      {"-book.epub",
       "--help.mobi",
       R"({"embedFonts":false})",
       {cwd + "/-book.epub", cwd + "/--help.mobi"}},
      {"/b/../c/./in.fb2",
       "out dir/x.pdf",
       "{}",
       {"/c/in.fb2", cwd + "/out dir/x.pdf", "--embed-all-fonts"}},
  };
  for (const auto& c : cases) {
    // "null" parses to a JSON null, which must behave like an empty object.
    EXPECT_EQ(CalibreArguments(c.input, c.output, nlohmann::json::parse(c.options)), c.args)
        << c.input << " " << c.options;
  }
}

TEST(EbookConverter, OnePairListAndOneOption) {
  EbookConverter converter;
  EXPECT_EQ(converter.GetName(), "Ebook Converter");
  EXPECT_EQ(converter.GetCategory(), "ebook");
  EXPECT_EQ(converter.GetIcon(), "mdi-book-open");
  EXPECT_EQ(converter.TimeLimit(), std::chrono::seconds(600));
  const auto pairs = converter.GetSupportedFormats();
  // 27 pairs, and the set of the same size shows that none repeats.
  ASSERT_EQ(pairs.size(), 27u);
  EXPECT_EQ(pairs.front(), "epub->mobi");
  EXPECT_EQ(pairs.back(), "azw3->pdf");
  EXPECT_EQ(std::set<std::string>(pairs.begin(), pairs.end()).size(), 27u);
  // rfind(p, 0) == 0 is a prefix test, so this checks that no pair starts with "pdf->".
  for (const auto& p : pairs) EXPECT_NE(p.rfind("pdf->", 0), 0u) << p;
  for (const char* p : {"txt->pdf", "fb2->pdf", "mobi->rtf", "azw3->txt"}) {
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), p), pairs.end()) << p;
  }
  // These pairs are not in this converter's list, though txt->pdf and fb2->pdf are.
  for (const char* p : {"epub->html", "epub->md", "pdf->epub", "txt->rtf", "fb2->txt"}) {
    EXPECT_EQ(std::find(pairs.begin(), pairs.end(), p), pairs.end()) << p;
  }
  for (const auto& [from, to] : {std::pair{"epub", "mobi"}, std::pair{"txt", "pdf"}}) {
    const auto options = converter.GetOptions(from, to);
    ASSERT_EQ(options.size(), 1u);
    // Comparing the whole JSON dump fixes every field and its order, the default true included.
    EXPECT_EQ(
        options[0].ToJson().dump(),
        R"({"key":"embedFonts","type":"bool","labelKey":"option.embedFonts.label","descKey":"option.embedFonts.desc","defaultValue":true,"required":false})")
        << from << "->" << to;
  }
}

TEST(EbookConverter, RegisteredWithItsFormatRecords) {
  Registry r;
  RegisterBuiltinConverters(r);
  for (const char* key : {"epub->mobi", "txt->pdf", "fb2->azw3", "azw3->rtf"}) {
    // splitKey gives an optional from/to pair, empty if the key has no "->".
    auto parts = splitKey(key);
    ASSERT_TRUE(parts);
    auto c = r.GetConverter(parts->first, parts->second);
    ASSERT_TRUE(c.ok()) << key;
    EXPECT_EQ((*c)->GetIcon(), "mdi-book-open") << key;
  }
  EXPECT_FALSE(r.GetConverter("pdf", "epub").ok());
  // txt->txt must still resolve in the registry, through whichever converter holds that pair.
  EXPECT_TRUE(r.GetConverter("txt", "txt").ok()) << "text re-encoding keeps its pair";
  std::vector<std::string> ids;
  // Formats() is walked in registry order, and the ebook ids must come in exactly the order listed
  // below.
  for (const auto& f : r.Formats()) {
    if (f.category == "ebook") ids.push_back(f.id);
    if (f.id == "txt") {
      EXPECT_EQ(
          f.ToJson().dump(),
          R"({"id":"txt","name":"TXT","category":"ebook","categoryKey":"category.ebook","descriptionKey":"format.txt.description","extensions":[".txt"],"canConvertTo":["epub","mobi","azw3","pdf"],"icon":"mdi-file-document"})");
    }
    if (f.id == "fb2") {
      EXPECT_EQ(
          f.ToJson().dump(),
          R"({"id":"fb2","name":"FB2","category":"ebook","categoryKey":"category.ebook","descriptionKey":"format.fb2.description","extensions":[".fb2"],"canConvertTo":["epub","mobi","azw3","pdf"],"icon":"mdi-book-open-variant"})");
    }
    EXPECT_NE(f.id, "pdf");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"txt", "epub", "mobi", "azw3", "rtf", "fb2"}));
}

TEST(EbookConverter, MissingFromPathGivesTheInstallHint) {
  TempDir dir;
  const std::string input = dir.Write("a.txt", "Some text.\n");
  // A folder holding an unrelated program only: ebook-convert is looked for on PATH alone.
  fs::create_directory(dir.File("bin"));
  // PATH names only the empty bin folder, so ebook-convert cannot be found for the rest of this
  // test.
  testing::ScopedEnv path("PATH", dir.File("bin").c_str());
  EbookConverter converter;
  const std::string missing =
      "Calibre is not installed: install it from https://calibre-ebook.com/download or add "
      "ebook-convert to the system PATH.";
  // Validate already reports the missing tool, before any conversion is tried.
  EXPECT_EQ(DescribeError(converter.Validate(input, "epub")), missing);
  ConvertRun run = RunConvert(converter, input, dir.File("a.epub"), "epub");
  // The error text is the code; DescribeError turns it into the install hint.
  EXPECT_EQ(run.error.text(), "ERR_CALIBRE_NOT_INSTALLED");
  EXPECT_EQ(DescribeError(run.error), missing);
  // Only the first step is reported before the run stops.
  EXPECT_EQ(run.progress,
            (std::vector<std::pair<int, std::string>>{{10, "Validating Calibre installation"}}));
  EXPECT_FALSE(fs::exists(dir.File("a.epub")));
}

TEST(EbookConverter, CancelledBeforeStartDoesNothing) {
  TempDir dir;
  const std::string input = dir.Write("a.txt", "Some text.\n");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The context is cancelled before Convert starts, so the run must report cancellation with no
  // progress and no file.
  cancel();
  ConvertRun run = RunConvert(EbookConverter(), input, dir.File("a.epub"), "epub", nullptr, ctx);
  EXPECT_TRUE(run.error.IsCanceled());
  EXPECT_TRUE(run.progress.empty());
  EXPECT_FALSE(fs::exists(dir.File("a.epub")));
}

// Real conversions with the installed ebook-convert. The source books are made once per suite
// from one text by ebook-convert itself, in a folder the suite's tests share.
class CalibreBooks : public ::testing::Test {
 protected:
  // Searched for in the text of every converted book to show the content survived.
  static constexpr const char* kSentence = "The lighthouse keeper counted seventeen silver boats";

  // Runs once for the suite. The books come from one text file through ebook-convert; its output
  // is discarded and its result is not checked here, so a missing book shows up as a failure in
  // the tests that use it.
  static void SetUpTestSuite() {
    // Chromium, which renders PDF pages for ebook-convert, refuses to run as root with its
    // sandbox on.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 1);
    // Held as a static pointer so the folder and its books outlive each test; TearDownTestSuite
    // deletes it.
    dir_ = new TempDir();
    fs::create_directory(dir_->File("tmp"));
    const std::string txt = dir_->Write(
        "Quiet Harbour.txt", std::string("Chapter One\n\n") + kSentence +
                                 " before dawn.\n\nThe harbour stayed quiet until noon.\n");
    for (const char* format : {"epub", "mobi", "azw3", "rtf", "fb2"}) {
      // Paths are single-quoted because the file names contain a space.
      Shell("ebook-convert '" + txt + "' '" + dir_->File(std::string("Quiet Harbour.") + format) +
            "' --title 'Quiet Harbour' --authors 'Ada Lovelace' --formatting-type=plain "
            ">/dev/null 2>&1");
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The private folders go under the suite's own temporary folder, so a leftover shows.
  void SetUp() override {
    // Each test gets its own TMPDIR override, so the converter's private folders land in the
    // suite's tmp folder.
    tmp_ = std::make_unique<testing::ScopedEnv>("TMPDIR", dir_->File("tmp").c_str());
  }
  void TearDown() override { tmp_.reset(); }

  static std::vector<std::string> privateFoldersLeft() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_->File("tmp"))) {
      const std::string name = e.path().filename().string();
      // Only names with the converter's private-folder prefix count.
      if (name.rfind("transmuto-calibre-", 0) == 0) left.push_back(name);
    }
    return left;
  }

  // The text ebook-convert reads out of a book.
  static std::string TextOf(const std::string& book) {
    // A txt output is read as it is; any other book is turned into "<book>.extracted.txt" beside
    // it, which is why that name is allowed next to outputs below.
    if (GetFileFormat(book) == "txt") return testing::ReadFile(book);
    const std::string txt = book + ".extracted.txt";
    Shell("ebook-convert '" + book + "' '" + txt + "' >/dev/null 2>&1");
    return testing::ReadFile(txt);
  }

  static TempDir* dir_;
  std::unique_ptr<testing::ScopedEnv> tmp_;
};

TempDir* CalibreBooks::dir_ = nullptr;

// One conversion per source and per target format, each read back with Calibre's own tools.
TEST_F(CalibreBooks, ConvertsEverySourceAndTargetFormat) {
  static const struct {
    const char* from;
    const char* to;
  } cases[] = {{"txt", "pdf"},  {"rtf", "mobi"}, {"fb2", "azw3"},
               {"epub", "txt"}, {"mobi", "rtf"}, {"azw3", "epub"}};
  EbookConverter converter;
  for (const auto& c : cases) {
    const std::string input = dir_->File(std::string("Quiet Harbour.") + c.from);
    // Named the way the engine names its hidden temporary output.
    const std::string output =
        dir_->File(std::string("out-") + c.from + "/.Quiet Harbour.part-1-0." + c.to);
    ASSERT_TRUE(converter.Validate(input, c.to).ok()) << c.from;
    // An empty options object, so fonts are embedded by default.
    ConvertRun run = RunConvert(converter, input, output, c.to, nlohmann::json::object());
    ASSERT_TRUE(run.error.ok()) << c.from << "->" << c.to << ": " << run.error.text();
    // The fixed steps, then Calibre's own percentages mapped between 50 and 95, rising.
    ASSERT_GE(run.progress.size(), 4u) << c.from << "->" << c.to;
    EXPECT_EQ(std::vector(run.progress.begin(), run.progress.begin() + 3),
              (std::vector<std::pair<int, std::string>>{{10, "Validating Calibre installation"},
                                                        {30, "Preparing conversion"},
                                                        {50, "Converting ebook"}}))
        << c.from << "->" << c.to;
    EXPECT_EQ(run.progress.back(), (std::pair<int, std::string>{100, "Conversion completed"}));
    // Skips the last entry. Starting at index 3 compares the first Calibre entry with the fixed
    // 50, so every mapped value must be above 50, strictly rising and at most 95.
    for (std::size_t i = 3; i + 1 < run.progress.size(); ++i) {
      EXPECT_GT(run.progress[i].first, run.progress[i - 1].first) << c.from << "->" << c.to;
      EXPECT_LE(run.progress[i].first, 95) << c.from << "->" << c.to;
      EXPECT_EQ(run.progress[i].second, "Converting ebook");
    }
    ASSERT_TRUE(fs::exists(output)) << c.from << "->" << c.to;
    EXPECT_NE(TextOf(output).find(kSentence), std::string::npos) << c.from << "->" << c.to;
    // A txt output carries no metadata to read.
    if (std::string(c.to) != "txt") {
      const std::string meta = Shell("ebook-meta '" + output + "' 2>/dev/null");
      EXPECT_NE(meta.find("Quiet Harbour"), std::string::npos) << c.from << "->" << c.to << meta;
      // A txt source holds no author record, so only the title is required for it.
      if (std::string(c.from) != "txt") {
        EXPECT_NE(meta.find("Ada Lovelace"), std::string::npos) << c.from << "->" << c.to << meta;
      }
    }
    // Nothing but the output (and the text read back from it) lands beside it.
    for (const auto& e : fs::directory_iterator(fs::path(output).parent_path())) {
      const std::string name = e.path().string();
      EXPECT_TRUE(name == output || name == output + ".extracted.txt") << name;
    }
    EXPECT_TRUE(privateFoldersLeft().empty()) << c.from << "->" << c.to;
  }
}

// A sound book that carries 400 MiB of zeros in two entries passes the archive checks (each
// entry and the total within the caps, each as large as it says), but ebook-convert unpacks all
// of it into its private folder: the disk ceiling (256 MiB plus ten times the small input) ends
// the run, and neither an output nor the private folder stays behind.
TEST_F(CalibreBooks, DiskCeilingEndsARunThatUnpacksTooMuch) {
  const std::string input = dir_->File("padded.epub");
  {
    // 200 << 20 bytes is 200 MiB per entry, 400 MiB for both.
    std::string zeros(std::size_t{200} << 20, '\0');
    testing::WriteBook(input, {std::string("<p>") + kSentence + "</p>"},
                       {{"OEBPS/fill-1.bin", zeros}, {"OEBPS/fill-2.bin", zeros}});
  }
  // The zeros compress to under 4 MiB, so the ceiling stays below 256 + 10 × 4 = 296 MiB, well
  // under the 400 MiB that gets unpacked.
  ASSERT_LT(fs::file_size(input), std::uintmax_t{4} << 20);
  const std::string output = dir_->File("padded/padded.txt");
  ConvertRun run = RunConvert(EbookConverter(), input, output, "txt", nlohmann::json::object());
  ASSERT_FALSE(run.error.ok());
  ASSERT_NE(run.error.AsAppError(), nullptr) << run.error.text();
  EXPECT_EQ(run.error.AsAppError()->code, "ERR_TOOL_DISK_LIMIT") << run.error.text();
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(privateFoldersLeft().empty());
}

// The lines of NavTocLines without their addresses, which depend on where Calibre splits.
static std::string TocTitles(const std::string& nav) {
  std::istringstream lines(testing::NavTocLines(nav));
  std::string out;
  // Keeps each line up to " -> "; if a line has none, find gives npos and the whole line is kept.
  for (std::string line; std::getline(lines, line);) out += line.substr(0, line.find(" -> ")) + "\n";
  return out;
}

// Books that Calibre made, a MOBI from an HTML book with a cover and an AZW3 from our own EPUB,
// come out of the EPUB pairs as books epubcheck accepts without an error, keeping every
// chapter's text, the picture, the table of contents and the metadata.
TEST_F(CalibreBooks, EpubOutputsPassEpubcheck) {
  const std::string src = dir_->File("harbour");
  fs::create_directories(src);
  // The picture referenced in the text and the cover given to the MOBI build.
  Shell("convert -size 40x30 plasma:fractal '" + src + "/boats.png'");
  Shell("convert -size 60x80 xc:navy '" + src + "/cover.png'");
  const std::vector<std::string> sentences = {kSentence, "Gulls circled the pier at dawn",
                                              "Nets were mended before the storm arrived",
                                              "Quiet returned to the harbour by evening"};
  const std::string html = dir_->Write(
      "harbour/Harbour Tales.html",
      "<html><head><title>Harbour Tales</title></head><body><h1>The First Tide</h1><p>" +
          sentences[0] + ".</p><p><img src=\"boats.png\" alt=\"boats\"></p><h2 id=\"sub\">A "
          "smaller part</h2><p>" + sentences[1] + ".</p><h1>The Second Tide</h1><p>" +
          sentences[2] + " (see <a href=\"#sub\">the smaller part</a>).</p><h1>The Third "
          "Tide</h1><p>" + sentences[3] + ".</p></body></html>");
  const std::string own = src + "/Own Tales.epub";
  // The AZW3 source is built from this project's own EPUB of the same HTML, so both cases carry
  // the same four sentences.
  ConvertRun made = RunConvert(
      EPUBHTMLConverter(), html, own, "epub",
      {{"title", "Harbour Tales"}, {"author", "Ada Lovelace"}, {"language", "en"}});
  ASSERT_TRUE(made.error.ok()) << made.error.text();
  const std::string mobi = src + "/Harbour Tales.mobi";
  // The h1 headings become level-1 entries and the h2 headings level-2 entries, which is why the
  // MOBI case expects "2 A smaller part".
  Shell("ebook-convert '" + html + "' '" + mobi + "' --title 'Harbour Tales' --authors 'Ada "
        "Lovelace' --language en --cover '" + src + "/cover.png' --level1-toc //h:h1 "
        "--level2-toc //h:h2 >/dev/null 2>&1");
  const std::string azw3 = src + "/Own Tales.azw3";
  Shell("ebook-convert '" + own + "' '" + azw3 + "' >/dev/null 2>&1");

  static const struct {
    const char* input;
    const char* toc;
  } cases[] = {
      {"Harbour Tales.mobi",
       "1 The First Tide\n2 A smaller part\n1 The Second Tide\n1 The Third Tide\n"},
      {"Own Tales.azw3", "1 The First Tide\n1 The Second Tide\n1 The Third Tide\n"},
  };
  for (const auto& c : cases) {
    const std::string output = dir_->File(std::string("epubcheck/") + c.input + ".epub");
    ConvertRun run = RunConvert(EbookConverter(), src + "/" + c.input, output, "epub",
                                nlohmann::json::object());
    ASSERT_TRUE(run.error.ok()) << c.input << ": " << run.error.text();
    const auto check = testing::RunEpubcheck(output);
    EXPECT_EQ(check.code, 0) << c.input << "\n" << check.output;
    // epubcheck must report no fatals and no errors, not just exit with 0.
    EXPECT_NE(check.output.find("0 fatals / 0 errors"), std::string::npos)
        << c.input << "\n" << check.output;

    auto book = testing::ReadZip(output);
    const std::string& opf = book["OEBPS/content.opf"];
    std::string text;
    std::size_t pictures = 0;
    // All chapter files are joined so each sentence and picture reference can be searched in one
    // string.
    for (const auto& [name, data] : book) {
      if (name.rfind("OEBPS/text/", 0) == 0) text += data;
    }
    for (const auto& [name, data] : book) {
      if (name.rfind("OEBPS/images/", 0) != 0) continue;
      const std::string file = name.substr(std::string("OEBPS/images/").size());
      // The cover is recognised by its manifest item with the cover-image property, whether PNG or
      // JPEG.
      const bool is_cover = opf.find("href=\"images/" + file + "\" media-type=\"image/png\" "
                                     "properties=\"cover-image\"") != std::string::npos ||
                            opf.find("href=\"images/" + file + "\" media-type=\"image/jpeg\" "
                                     "properties=\"cover-image\"") != std::string::npos;
      // Every packed image, cover included, must be referenced from the text.
      EXPECT_NE(text.find("src=\"../images/" + file + "\""), std::string::npos) << c.input << file;
      pictures += is_cover ? 0 : 1;
    }
    for (const std::string& sentence : sentences) {
      EXPECT_NE(text.find(sentence), std::string::npos) << c.input << ": " << sentence;
    }
    // Apart from the cover, only the boats picture may be packed.
    EXPECT_EQ(pictures, 1u) << c.input << "\n" << opf;
    // The given cover, or the one Calibre draws for a book without.
    EXPECT_NE(opf.find("properties=\"cover-image\""), std::string::npos) << c.input << "\n" << opf;
    EXPECT_EQ(TocTitles(book["OEBPS/nav.xhtml"]), c.toc) << c.input;
    for (const char* meta : {"<dc:title>Harbour Tales</dc:title>", ">Ada Lovelace</dc:creator>",
                             "<dc:language>en</dc:language>"}) {
      EXPECT_NE(opf.find(meta), std::string::npos) << c.input << ": " << meta << "\n" << opf;
    }
    EXPECT_TRUE(privateFoldersLeft().empty()) << c.input;
  }
}

// The entries of a ZIP container (an EPUB), one "name<TAB>size" line each, and whether any entry
// holds `marker`, read by Python's zipfile (Calibre runs on Python, so it is there).
static std::string ZipEntries(const std::string& path, const std::string& marker) {
  // Prints one "name<TAB>size" line per entry, then MARKER or CLEAN depending on whether any
  // entry's bytes contain the marker.
  return Shell(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist(): print(i.filename, i.file_size, sep=\"\\t\")\n"
      "print(\"MARKER\" if any(sys.argv[2].encode() in z.read(i) for i in z.infolist()) "
      "else \"CLEAN\")' '" +
      path + "' '" + marker + "'");
}

// Books and texts that point at files outside themselves: an absolute-path picture elsewhere on
// the disk, a picture and a text file beside the input. None of them may reach the output.
TEST_F(CalibreBooks, LeavesOutFilesTheInputRefersTo) {
  // The far picture lives outside refs, the folder that holds the inputs.
  const std::string secret = dir_->File("secret");
  const std::string refs = dir_->File("refs");
  fs::create_directories(secret);
  fs::create_directories(refs);
  Shell("convert -size 37x23 plasma:fractal '" + secret + "/far.png'");
  Shell("convert -size 29x31 plasma:fractal '" + refs + "/near.png'");
  dir_->Write("refs/near.txt", "NEIGHBOURTEXT from the file beside the input\n");
  const std::string far = secret + "/far.png";
  const std::string txt = dir_->Write(
      "refs/notes.txt",
      // Enough Markdown that ebook-convert, left to guess, reads it as Markdown and packs the
      // pictures it names.
      "Visible sentence of the notes.\n\n![near](near.png)\n\n![far](" + far +
          ")\n\nSee [near](near.txt) and [more](near.txt) and *this* and **that**.\n\n"
          "## Heading\n\n- a list\n- of items\n\n`code` here, [x](near.txt), [y](near.txt)."
          "\n\n<img src=\"" +
          far +
          "\"> <img src=\"near.png\">\n\n<iframe src=\"near.txt\"></iframe> "
          "<object data=\"near.txt\"></object>\n");
  const std::string fb2 = dir_->Write(
      "refs/notes.fb2",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook "
      "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
      "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>Notes"
      "</book-title><lang>en</lang></title-info></description><body><section><p>Visible sentence "
      "of the notes.</p><image l:href=\"" +
          far + "\"/><image l:href=\"file://" + far +
          "\"/><image l:href=\"near.png\"/><p><a l:href=\"near.txt\">near</a></p></section>"
          "</body></FictionBook>\n");
  EbookConverter converter;
  for (const std::string& input : {txt, fb2}) {
    const std::string output = input + ".epub";
    ConvertRun run = RunConvert(converter, input, output, "epub", nlohmann::json::object());
    ASSERT_TRUE(run.error.ok()) << input << ": " << run.error.text();
    const std::string entries = ZipEntries(output, "NEIGHBOURTEXT");
    // CLEAN means no entry contains the text of near.txt.
    EXPECT_NE(entries.find("CLEAN"), std::string::npos) << input << "\n" << entries;
    // The only picture is the cover ebook-convert draws itself.
    auto book = testing::ReadZip(output);
    std::size_t pictures = 0;
    for (const auto& [name, data] : book) {
      const std::string format = GetFileFormat(name);
      if (format != "png" && format != "jpg" && format != "jpeg" && format != "gif") continue;
      ++pictures;
      const std::string& opf = book["OEBPS/content.opf"];
      // Drops the first path component because manifest hrefs are relative to the package folder;
      // e.g. "OEBPS/images/x.png" is looked up as "images/x.png".
      const std::size_t item = opf.find("href=\"" + name.substr(name.find('/') + 1) + "\"");
      ASSERT_NE(item, std::string::npos) << input << ": " << name;
      // Only the manifest line of that item is examined, so the cover-image property must belong
      // to this picture.
      EXPECT_EQ(opf.substr(item, opf.find('\n', item) - item).find("cover-image") !=
                    std::string::npos,
                true)
          << input << ": " << name << "\n" << opf;
    }
    EXPECT_LE(pictures, 1u) << input;
    // MARKER here shows that the text itself did reach the book.
    EXPECT_NE(ZipEntries(output, "Visible sentence of the notes.").find("MARKER"),
              std::string::npos)
        << input;
  }

  // A book whose package and chapter point out of the archive, at a page beside the input and
  // at the far picture: ebook-convert reads only what the archive holds.
  dir_->Write("refs/near.xhtml",
              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>NEIGHBOURTEXT</p></body>"
              "</html>");
  const std::string epub = refs + "/notes.epub";
  const std::string maker = dir_->Write("make_epub.py", R"(import sys, zipfile
refs, far, out = sys.argv[1:]
near = refs + "/near.xhtml"
items = [("c1", "c1.xhtml"), ("n1", "../../../../../../.." + near), ("n2", "file://" + near),
         ("n3", near)]
z = zipfile.ZipFile(out, "w")
z.writestr("mimetype", "application/epub+zip")
z.writestr("META-INF/container.xml", '<?xml version="1.0"?><container version="1.0" '
           'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile '
           'full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles>'
           '</container>')
z.writestr("content.opf", '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" '
           'version="2.0" unique-identifier="id"><metadata '
           'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Notes</dc:title>'
           '<dc:language>en</dc:language><dc:identifier id="id">n</dc:identifier></metadata>'
           '<manifest>' + "".join('<item id="%s" href="%s" media-type="application/xhtml+xml"/>'
                                  % i for i in items) +
           '</manifest><spine>' + "".join('<itemref idref="%s"/>' % i[0] for i in items) +
           '</spine></package>')
z.writestr("c1.xhtml", '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head>'
           '<body><p>Visible sentence of the notes.</p><img src="' + far + '"/><iframe src="file://'
           + near + '"></iframe></body></html>')
z.close()
)");
  Shell("python3 '" + maker + "' '" + refs + "' '" + far + "' '" + epub + "'");
  // The book is converted to txt so that any text pulled from the near page would show up.
  ConvertRun run = RunConvert(converter, epub, epub + ".txt", "txt", nlohmann::json::object());
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  const std::string text = testing::ReadFile(epub + ".txt");
  EXPECT_NE(text.find("Visible sentence of the notes."), std::string::npos) << text;
  EXPECT_EQ(text.find("NEIGHBOURTEXT"), std::string::npos) << text;
}

// The process group of the ebook-convert whose command line mentions `needle`, or 0.
static pid_t groupOf(const std::string& needle) {
  // Numeric names under /proc are process ids, and each cmdline is NUL-separated, so NULs become
  // spaces before searching.
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing::ReadFile("/proc/" + pid + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find("ebook-convert") == std::string::npos ||
        cmdline.find(needle) == std::string::npos) {
      continue;
    }
    // Returns the group of the first match; the caller treats 0 or below as not found.
    return ::getpgid(std::stoi(pid));
  }
  return 0;
}

// Cancelling ends ebook-convert with every process it started and leaves no output behind.
TEST_F(CalibreBooks, CancellationEndsTheWholeRun) {
  const std::string input = dir_->File("Quiet Harbour.txt");
  const std::string output = dir_->File("cancel/Quiet Harbour.pdf");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<bool> converting{false};
  Error result;
  // ctx is copied in by an init-capture, since the structured binding itself cannot be captured
  // before C++20.
  std::thread worker([&, ctx = ctx] {
    result = EbookConverter().Convert(ctx, input, output, "pdf", nlohmann::json::object(),
                                      [&](int percent, const std::string&) {
                                        // 50 is the "Converting ebook" step, so ebook-convert is
                                        // about to be started.
                                        if (percent == 50) converting = true;
                                      });
  });
  // Wait (bounded) until ebook-convert has started the page renderer's processes, then cancel.
  pid_t pgid = 0;
  int members = 0;
  // At most 600 × 50 ms, i.e. 30 s, waiting for the process group to have at least two live
  // members.
  for (int i = 0; i < 600 && members < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The needle is the prefix of the private folder under the suite's tmp, which picks out this
    // run's ebook-convert.
    if (converting && pgid <= 0) pgid = groupOf(dir_->File("tmp/transmuto-calibre-"));
    if (pgid > 0) members = static_cast<int>(testing::LiveGroupMembers(pgid).size());
  }
  cancel();
  worker.join();
  ASSERT_GT(pgid, 0) << "ebook-convert was never seen running";
  EXPECT_GE(members, 2) << "cancelled before ebook-convert started a child";
  // An Error converts to true when it holds a failure.
  EXPECT_TRUE(result) << "a cancelled run is not a success";
  EXPECT_EQ(result.text().rfind("Calibre conversion failed: ", 0), 0u) << result.text();
  int left = static_cast<int>(testing::LiveGroupMembers(pgid).size());
  // Allows up to 100 × 50 ms, i.e. 5 s, for every member of the group to exit.
  for (int i = 0; i < 100 && left > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = static_cast<int>(testing::LiveGroupMembers(pgid).size());
  }
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(privateFoldersLeft().empty());
}

}  // namespace
}  // namespace transmuto
