/*
 * Tests how output names are chosen and how temporary output files are named and cleaned up.
 * PlanOutputPaths swaps the last extension for the target and adds " (n)" to names already planned
 * or judged taken by an optional rule, and two rules are compared. TaskOutputFolder gives
 * history's folder for a request. TemporaryOutputPath builds a hidden ".part-" name in the
 * output's folder within 255 bytes. RemoveStaleTemporaryFiles deletes such files whose process id
 * belongs to an ended process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "backend/services/OutputNames.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

// Only the last extension is replaced, so archive.tar.gz becomes archive.tar.zip. The extension's
// case plays no part, a trailing slash is handled, and an empty folder gives a bare name. The
// third input's stem "a (2)" clashes with the second's planned "a (2)", so it becomes "a (2) (2)".
TEST(PlanOutputPaths, Table) {
  static const struct {
    std::vector<std::string> inputs;
    const char* target;
    const char* dir;
    std::vector<std::string> want;
  } cases[] = {
      {{"/in/song.flac"}, "mp3", "/out", {"/out/song.mp3"}},
      {{"/in/photo.JPG"}, "png", "/out/", {"/out/photo.png"}},
      {{"/in/archive.tar.gz"}, "zip", "", {"archive.tar.zip"}},
      {{"/x/a.wav", "/y/a.flac", "/z/a (2).ogg"},
       "mp3",
       "/o",
       {"/o/a.mp3", "/o/a (2).mp3", "/o/a (2) (2).mp3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanOutputPaths(c.inputs, c.target, c.dir), c.want) << c.inputs[0];
  }
}

// History's folder for a task: the output folder, or beside the inputs their deepest shared folder.
TEST(TaskOutputFolder, Table) {
  static const struct {
    std::vector<std::string> files;
    bool beside;
    const char* want;
  } cases[] = {
      {{"/in/a.json", "/in/b.json"}, false, "/out"},
      {{"/in/a.json", "/in/b.json"}, true, "/in"},
      {{"/data/2024/a.json", "/data/2025/q1/b.json"}, true, "/data"},
      {{"/data/x/a.json", "/data/xy/b.json"}, true, "/data"},
      {{"/a/a.json", "/b/b.json"}, true, "/"},
      {{"a.json", "b.json"}, true, "."},
      {{"sub/a.json", "sub/deeper/b.json"}, true, "sub"},
  };
  for (const auto& c : cases) {
    ConversionRequest r;
    r.files = c.files;
    r.output_dir = "/out";
    r.beside_input = c.beside;
    EXPECT_EQ(TaskOutputFolder(r), c.want) << c.files[0] << " " << c.files[1];
  }
}

TEST(PlanOutputPaths, KeepsWhatTheFolderHoldsButNotTheInputItself) {
  testing::TempDir dir;
  const auto keep_json = dir.Write("keep.json", "[]");
  dir.Write("keep.csv", "the user's own file");
  dir.Write("keep (2).csv", "another one");
  const auto notes = dir.Write("notes.txt", "text");
  const std::string d = dir.path().string();
  // keep.csv and keep (2).csv both exist, so the plan is keep (3).csv.
  EXPECT_EQ(PlanOutputPaths({keep_json}, "csv", d, ExistsAndIsNotInput),
            std::vector<std::string>{dir.File("keep (3).csv")});
  // Re-encoding a text file in its own folder writes over it, as asked.
  EXPECT_EQ(PlanOutputPaths({notes}, "txt", d, ExistsAndIsNotInput),
            std::vector<std::string>{notes});
  // Without the rule (overwrite) the existing name is used.
  EXPECT_EQ(PlanOutputPaths({keep_json}, "csv", d), std::vector<std::string>{dir.File("keep.csv")});
}

// The folder listed once gives the same plan as asking the file system name by name, also for
// many inputs of one name around names the folder already holds.
TEST(PlanOutputPaths, FolderListedOnceMatchesTheNameByNameRule) {
  testing::TempDir dir;
  const auto own = dir.Write("data.txt", "re-encoded in place");
  dir.Write("data.csv", "kept");
  dir.Write("data (3).csv", "kept");
  std::vector<std::string> inputs;
  // 300 inputs with the same stem, plus one whose stem already ends in " (2)".
  for (int i = 0; i < 300; ++i) inputs.push_back("/in" + std::to_string(i) + "/data.json");
  inputs.push_back("/in/data (2).json");
  const std::string d = dir.path().string();
  const auto plan = PlanOutputPaths(inputs, "csv", d, OccupiedInFolder(d));
  EXPECT_EQ(plan, PlanOutputPaths(inputs, "csv", d, ExistsAndIsNotInput));
  // data.csv is taken, so the first input gets (2). (3) is also taken, so the second gets (4), and
  // the n-th from then on gets n + 2: the 300th gets (302). The last input's "data (2).csv" is
  // already planned, so it gets "data (2) (2).csv".
  EXPECT_EQ(plan[0], dir.File("data (2).csv"));
  EXPECT_EQ(plan[1], dir.File("data (4).csv"));
  EXPECT_EQ(plan[299], dir.File("data (302).csv"));
  EXPECT_EQ(plan[300], dir.File("data (2) (2).csv"));
  EXPECT_EQ(std::set<std::string>(plan.begin(), plan.end()).size(), plan.size());
  // Even with the folder listed once, the input's own path is not treated as taken.
  EXPECT_EQ(PlanOutputPaths({own}, "txt", d, OccupiedInFolder(d)), std::vector<std::string>{own});
}

TEST(TemporaryOutputPath, StaysWithinTheNameLimit) {
  // 250 bytes plus ".csv" gives 254.
  const std::string long_ascii(250, 'a');  // "aaa….csv" is 254 bytes: the longest that fits
  std::string chinese;
  for (int i = 0; i < 83; ++i) chinese += "\xE6\x96\x87";  // 83 × "文" = 249 bytes
  static const struct {
    std::string stem;
    const char* target;
  } cases[] = {{"short", "csv"}, {long_ascii, "csv"}, {chinese, "json"}};
  for (const auto& c : cases) {
    const std::string out = "/out/" + c.stem + "." + c.target;
    // The second number is the largest 64-bit unsigned value, so the suffix carries its widest
    // digit count.
    const std::string temp = TemporaryOutputPath(out, c.target, 4194304, 18446744073709551615u);
    const std::string name = fs::path(temp).filename().string();
    EXPECT_EQ(fs::path(temp).parent_path(), "/out") << c.stem;
    EXPECT_LE(name.size(), 255u) << c.stem;
    EXPECT_EQ(name.front(), '.') << c.stem;
    EXPECT_TRUE(name.ends_with(".part-4194304-18446744073709551615." + std::string(c.target)))
        << name;
    // The kept part of the stem is a whole-character prefix.
    const std::string kept = name.substr(1, name.find(".part-") - 1);
    EXPECT_EQ(c.stem.rfind(kept, 0), 0u) << name;
    // For the Chinese stem the kept length must be a multiple of 3, so no character is cut in
    // half.
    EXPECT_EQ(kept.size() % (c.stem == chinese ? 3 : 1), 0u) << name;
  }
  // Inner dots in the stem stay; only the last extension is replaced.
  EXPECT_EQ(TemporaryOutputPath("/o/a.b.csv", "csv", 7, 1), "/o/.a.b.part-7-1.csv");
}

TEST(RemoveStaleTemporaryFiles, RemovesOnlyOursOfEndedProcesses) {
  // A pid that certainly ended: a child that exited and was reaped.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(getpid());

  testing::TempDir dir;
  // Only this file is removed. The live pid's file, the name without a leading dot, the unrelated
  // hidden file and the directory all stay.
  dir.Write(".song.part-" + dead + "-3.mp3", "left by a killed run");
  dir.Write(".song.part-" + alive + "-4.mp3", "being written now");
  dir.Write("song.part-" + dead + "-3.mp3", "not hidden: not ours");
  dir.Write(".notes.txt", "the user's");
  fs::create_directory(dir.File(".dir.part-" + dead + "-1.x"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path().string()), 1);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  EXPECT_EQ(left,
            (std::set<std::string>{".song.part-" + alive + "-4.mp3", "song.part-" + dead + "-3.mp3",
                                   ".notes.txt", ".dir.part-" + dead + "-1.x"}));
  // A folder that does not exist removes nothing and returns 0.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.File("missing")), 0);
}

}  // namespace
}  // namespace transmuto
