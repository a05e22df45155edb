/*
 * Checks how a conversion request naming folders is expanded into files and where the outputs are
 * written. FolderRequestTest registers a fake converter for a->b and c->b that writes each input's
 * path into its output. It builds a tree with hidden entries, a file of another format and a link
 * back to the root, then runs requests through StartConversion and reads the final snapshot. The
 * free-function tests drive ExpandRequestFolders with a FolderLister that makes up a listing, to
 * cover the file limit and unreadable folders without real folders. KeptSubfolder is tested
 * directly.
 */
#include "backend/services/RequestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/EngineFixture.h"
#include "tests/support/FakeConverter.h"
#include "tests/support/Matchers.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Every regular file below `root` (hidden ones too) with its content, by path relative to it.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Keys are relative to root, so the expected maps do not depend on the temporary directory.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      out[fs::relative(e.path(), root).string()] = testing::ReadFile(e.path().string());
    }
  }
  return out;
}

// Converts "a" and "c" files to "b" by writing the input's path into the output, so that each
// output says where it came from.
class FolderRequestTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    auto fake = std::make_shared<testing::FakeConverter>(
        "fake", std::vector<std::string>{"a->b", "c->b"});
    fake->convert_fn = [](const ContextPtr&, const std::string& in, const std::string& out,
                          const ProgressCallback&) {
      // The output holds the input's full path, so the tests can tell which input produced it.
      std::ofstream(out) << in;
      return Error();
    };
    registry_.Register(fake);
    StartApp();
    // in/                      the folder the user adds
    //   x.a  .dot.a  notes.txt
    //   .hidden/h.a            hidden folder: skipped with everything in it
    //   loop -> in             a link to a folder: not followed, so no endless walk
    //   sub/y.a  sub/w.c
    //   sub/deep/x.a  sub/deep/z.a
    for (const char* f : {"in/x.a", "in/.dot.a", "in/notes.txt", "in/.hidden/h.a", "in/sub/y.a",
                          "in/sub/w.c", "in/sub/deep/x.a", "in/sub/deep/z.a"}) {
      // Parent folders are created first. Each file's content is its own relative path.
      fs::create_directories(fs::path(dir_.File(f)).parent_path());
      dir_.Write(f, f);
    }
    // The link is made after the files and points at its own parent.
    fs::create_directory_symlink(dir_.File("in"), dir_.File("in/loop"));
    // An older output in the place one of the new ones goes: both are kept.
    fs::create_directories(dir_.File("out/in/sub"));
    // The expected trees keep this file and give the new output the name "y (2).b".
    dir_.Write("out/in/sub/y.b", "older");
  }

  // Starts the request, waits for its task and returns its final snapshot.
  json run(json request) {
    // The request is StartConversion's only argument. On failure the start reply is returned as it
    // is, so the caller sees the error.
    auto started = json::parse(
        bridge_->InvokeJson("StartConversion", json::array({request}).dump()));
    EXPECT_TRUE(started["success"]) << started.dump();
    if (!started["success"]) return started;
    const std::string id = started["data"]["taskId"];
    // Each task gets up to 20 s to finish.
    EXPECT_TRUE(app_->WaitForTask(id, 20s));
    return json::parse(bridge_->InvokeJson("GetConversionProgress", json::array({id}).dump()))
        ["data"];
  }

  std::string in(const std::string& f) { return dir_.File("in/" + f); }
};

// The trailing slash still yields "in" as the top output folder. The 5 files are x.a, sub/y.a,
// sub/w.c, sub/deep/x.a and sub/deep/z.a. .dot.a, .hidden/h.a, notes.txt and anything through loop
// are left out.
TEST_F(FolderRequestTest, KeptStructureRebuildsTheTreeUnderTheFoldersName) {
  json p = run({{"files", {dir_.File("in") + "/"}}, {"targetFormat", "b"},
                {"outputDir", dir_.File("out")}});
  EXPECT_EQ(p["status"], "completed");
  EXPECT_EQ(p["totalFiles"], 5) << p.dump();
  const std::map<std::string, std::string> want = {
      {"in/x.b", in("x.a")},
      {"in/sub/y.b", "older"},
      {"in/sub/y (2).b", in("sub/y.a")},
      {"in/sub/w.b", in("sub/w.c")},
      {"in/sub/deep/x.b", in("sub/deep/x.a")},
      {"in/sub/deep/z.b", in("sub/deep/z.a")},
  };
  // The whole output tree is compared, so any extra file, even a hidden one, fails the test.
  EXPECT_EQ(tree(dir_.File("out")), want);
}

TEST_F(FolderRequestTest, WithoutStructureEveryOutputGoesIntoTheOutputFolder) {
  // The older out/in/sub/y.b stays but no longer clashes, since every new output sits directly in
  // out.
  json p = run({{"files", {dir_.File("in")}}, {"targetFormat", "b"},
                {"outputDir", dir_.File("out")}, {"keepStructure", false}});
  EXPECT_EQ(p["status"], "completed");
  // Sorted by path: sub/deep/x.a comes before x.a and takes the plain name.
  const std::map<std::string, std::string> want = {
      {"in/sub/y.b", "older"},
      {"x.b", in("sub/deep/x.a")},
      {"x (2).b", in("x.a")},
      {"y.b", in("sub/y.a")},
      {"w.b", in("sub/w.c")},
      {"z.b", in("sub/deep/z.a")},
  };
  EXPECT_EQ(tree(dir_.File("out")), want);
}

TEST_F(FolderRequestTest, SourceFormatNarrowsTheFolderAndListedFilesKeepTheirPlace) {
  // What the window sends: the listed files one by one (one was removed from the list), with
  // the folder they came from.
  json p = run({{"files", {in("sub/deep/z.a"), in("x.a")}}, {"folders", {dir_.File("in")}},
                {"targetFormat", "b"}, {"outputDir", dir_.File("out")}});
  EXPECT_EQ(p["totalFiles"], 2);
  EXPECT_EQ(testing::ReadFile(dir_.File("out/in/sub/deep/z.b")), in("sub/deep/z.a"));
  EXPECT_EQ(testing::ReadFile(dir_.File("out/in/x.b")), in("x.a"));

  // sourceFormat "c" keeps only sub/w.c out of the whole folder.
  p = run({{"files", {dir_.File("in")}}, {"sourceFormat", "c"}, {"targetFormat", "b"},
           {"outputDir", dir_.File("c-only")}});
  EXPECT_EQ(p["totalFiles"], 1);
  EXPECT_EQ(tree(dir_.File("c-only")),
            (std::map<std::string, std::string>{{"in/sub/w.b", in("sub/w.c")}}));
}

TEST_F(FolderRequestTest, BesideInputKeepsEachOutputInItsOwnFolder) {
  // No outputDir is given. Each output is written next to its input, down to the deeper subfolder.
  json p = run({{"files", {dir_.File("in/sub")}}, {"targetFormat", "b"}, {"besideInput", true}});
  EXPECT_EQ(p["status"], "completed");
  EXPECT_EQ(testing::ReadFile(in("sub/y.b")), in("sub/y.a"));
  EXPECT_EQ(testing::ReadFile(in("sub/deep/z.b")), in("sub/deep/z.a"));
}

// The folder's only file is inside a hidden folder, so nothing is left to convert. The start is
// refused, and the output folder is never created.
TEST_F(FolderRequestTest, AFolderWithNothingToConvertStartsNothing) {
  fs::create_directories(dir_.File("empty/.only-hidden"));
  dir_.Write("empty/.only-hidden/q.a", "q");
  auto r = json::parse(bridge_->InvokeJson(
      "StartConversion",
      json::array({{{"files", {dir_.File("empty")}}, {"targetFormat", "b"},
                    {"outputDir", dir_.File("out2")}}})
          .dump()));
  EXPECT_EQ(r["error"]["code"], "ERR_NO_FILES") << r.dump();
  EXPECT_FALSE(fs::exists(dir_.File("out2")));
}

// A fake folder of `n` listed files, one in ten of another format.
FolderLister fakeTree(std::size_t n, std::vector<std::string> unreadable = {}) {
  return [n, unreadable](const std::string& dir, std::vector<std::string>* bad) {
    std::vector<std::string> files;
    files.reserve(n + n / 9);
    for (std::size_t i = 0; i < n; ++i) files.push_back(dir + "/f" + std::to_string(i) + ".a");
    for (std::size_t i = 0; i < n / 9; ++i) files.push_back(dir + "/g" + std::to_string(i) + ".z");
    *bad = unreadable;
    return ErrorOr<std::vector<std::string>>(std::move(files));
  };
}

// The filter takes only "a", so the ".z" files fall out before the limit is checked. At exactly
// kMaxFolderFiles matching files the request passes, even though the listing holds more entries.
// One more matching file is refused with the folder's path and the limit.
TEST(ExpandRequestFolders, AFolderOfMoreThanTheLimitIsRefusedBeforeAnything) {
  testing::TempDir dir;
  ConversionRequest req;
  req.files = {dir.path().string()};
  const FormatFilter takes = [](const std::string& f) { return f == "a"; };

  auto at_limit = ExpandRequestFolders(req, takes, fakeTree(kMaxFolderFiles));
  ASSERT_TRUE(testing::IsOk(at_limit));
  EXPECT_EQ(at_limit->files.size(), kMaxFolderFiles);
  EXPECT_EQ(at_limit->folders, std::vector<std::string>{dir.path().string()});

  auto over = ExpandRequestFolders(req, takes, fakeTree(kMaxFolderFiles + 1));
  ASSERT_FALSE(over.ok());
  const AppError* app = over.error().AsAppError();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->code, "ERR_TOO_MANY_FILES");
  EXPECT_EQ(app->params["path"], dir.path().string());
  EXPECT_EQ(app->params["limit"], kMaxFolderFiles);
}

TEST(ExpandRequestFolders, UnreadableFoldersAreReportedOnceWithTheirPath) {
  testing::TempDir dir;
  ConversionRequest req;
  req.files = {dir.path().string()};
  const FormatFilter takes = [](const std::string&) { return true; };
  // Two subfolders are unreadable, but the error names only the first. The exact ToJson comparison
  // rules out a second path.
  auto sub = ExpandRequestFolders(req, takes, fakeTree(3, {"/x/closed", "/x/closed2"}));
  ASSERT_FALSE(sub.ok());
  EXPECT_EQ(sub.error().AsAppError()->ToJson(),
            (nlohmann::ordered_json{{"code", "ERR_FOLDER_UNREADABLE"},
                                    {"params", {{"path", "/x/closed"}}}}));
  // When the top folder itself cannot be listed, the error carries that folder's path.
  const FolderLister failing = [](const std::string&, std::vector<std::string>*) {
    return ErrorOr<std::vector<std::string>>(Error::Make("opendir: Permission denied"));
  };
  auto top = ExpandRequestFolders(req, takes, failing);
  ASSERT_FALSE(top.ok());
  EXPECT_EQ(top.error().AsAppError()->params["path"], dir.path().string());
}

// Each input is placed under the outermost root that holds it. The result starts with that root's
// own name and adds the folders in between. "/d/inner" is not inside "/d/in" though it shares the
// prefix, and an input under no root gets "".
TEST(KeptSubfolder, PlacesUnderTheOutermostFolder) {
  const std::unordered_set<std::string> roots = {"/d/in", "/d/in/a", "/e"};
  static const struct {
    const char* input;
    const char* want;
  } cases[] = {
      {"/d/in/a/b/x.json", "in/a/b"},
      {"/d/in/x.json", "in"},
      {"/e/x.json", "e"},
      {"/d/inner/x.json", ""},
      {"/elsewhere/x.json", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeptSubfolder(c.input, roots), c.want) << c.input;
}

}  // namespace
}  // namespace transmuto
