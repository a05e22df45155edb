// Golden runs of the transmuto-cli program: command, expected output, exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// The exit code of a run and its captured output; code stays -1 when the command could not be
// started or did not exit normally.
struct CliRun {
  int code = -1;
  std::string out;
};

// Each test gets a fresh temporary folder, so the program's history database, presets and outputs
// start empty every time.
class CliTest : public ::testing::Test {
 protected:
  // Runs the program with its data folder inside the test's temp folder; stderr is discarded.
  // With `with_errors`, standard error is read together with standard output.
  CliRun cli(const std::string& args, bool with_errors = false) {
    // The shell changes into the temp folder so relative paths in args resolve there, and
    // LOCALAPPDATA moves the program's data folder, where the history database lives under
    // Transmuto, into it; TRANSMUTO_CLI is pasted in as a string literal between quotes.
    const std::string cmd = "cd '" + dir_.path().string() + "' && LOCALAPPDATA='" +
                            dir_.File("appdata") + "' '" TRANSMUTO_CLI "' " + args +
                            (with_errors ? " 2>&1" : " 2>/dev/null");
    CliRun r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    // pclose returns the wait status; a run ended by a signal has no exit code and is reported as
    // -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  testing::TempDir dir_;
};

// A call prints exactly one JSON line and exits 0 on success and 1 when the answer has success
// false; a bad JSON argument, a missing method name or an unknown command exit 2 with nothing on
// standard output. Arguments are JSON texts, hence the double quotes inside the shell's single
// quotes.
TEST_F(CliTest, CallPrintsOneResultLine) {
  static const struct {
    const char* args;
    const char* out;
    int code;
  } cases[] = {
      {"call GetAppInfo",
       "{\"success\":true,\"data\":{\"name\":\"Transmuto\",\"version\":\"1.0.0\",\"versionCode\":"
       "100,\"productID\":1}}\n",
       0},
      {"call ValidateConversion '\"json\"' '\"csv\"'", "{\"success\":true}\n", 0},
      {"call ValidateConversion '\"csv\"' '\"yaml\"'",
       "{\"success\":false,\"error\":{\"code\":\"ERR_UNSUPPORTED_FORMAT\",\"params\":{\"from\":"
       "\"csv\",\"to\":\"yaml\"}}}\n",
       1},
      {"call GetConversionHistory 10 0", "{\"success\":true,\"data\":null,\"total\":0}\n", 0},
      {"call SelectFiles",
       "{\"success\":false,\"error\":{\"code\":\"ERR_FILE_NO_PERMISSION\",\"params\":{\"reason\":"
       "\"file dialogs are not available on the command line; pass the paths instead\"}}}\n",
       1},
      {"call OpenOutputFolder '\"/tmp\"'", "{\"success\":true}\n", 0},
      {"call GetFileInfo not-json", "", 2},
      {"call", "", 2},
      {"nonsense", "", 2},
      {"--version", "transmuto-cli 1.0.0\n", 0},
  };
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.code, c.code) << c.args;
  }
}

TEST_F(CliTest, FormatsAndOptions) {
  // The list comes as one JSON line, its pairs ordered by source format and then by target format.
  CliRun r = cli("formats --category data --json");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      R"([{"from":"csv","to":"json","category":"data","icon":"mdi-code-json"},{"from":"json","to":"csv","category":"data","icon":"mdi-code-json"},{"from":"json","to":"yaml","category":"data","icon":"mdi-code-braces"},{"from":"json","to":"yml","category":"data","icon":"mdi-code-braces"},{"from":"txt","to":"txt","category":"data","icon":"mdi-text"},{"from":"yaml","to":"json","category":"data","icon":"mdi-code-braces"},{"from":"yml","to":"json","category":"data","icon":"mdi-code-braces"}])"
      "\n");
  r = cli("options json csv");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "delimiter (select), default \",\"\n  choices: \",\" \";\" \"\\t\"\n"
            "Set them with: transmuto-cli convert --set KEY=VALUE\n");
  EXPECT_EQ(cli("options csv yaml").code, 1);
}

TEST_F(CliTest, SettingsAreCheckedAgainstThePairsOptions) {
  dir_.Write("a.json", R"([{"x":1}])");
  dir_.Write("d.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)");
  // Each bad setting is a usage error: exit 2, the message on standard error, which is why these
  // runs read it, and no output folder made. The delimiter message holds a real tab, written \t in
  // the C string.
  static const struct {
    const char* args;
    const char* message;
  } bad[] = {
      {"--to csv --set delimiter=XYZ a.json",
       "--set delimiter=XYZ: option \"delimiter\" accepts one of: ,, ;, \t; got \"XYZ\""},
      {"--to csv --set colour=red a.json",
       "unknown option \"colour\"; this conversion takes: delimiter"},
      {"--to png --set width=-5 d.svg", "option \"width\" accepts a whole number"},
      {"--to png --set width=wide d.svg", "option \"width\" accepts a whole number"},
      {"--to yaml --set indent=2 a.json", "this conversion has no options"},
      {"--to csv --set =x a.json", "--set needs KEY=VALUE"},
  };
  for (const auto& c : bad) {
    CliRun r = cli(std::string("convert -o out ") + c.args, true);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out"))) << c.args;
  }
  // Accepted values reach the converter in the type it reads: the select's own ";" and a
  // quoted JSON text standing for its content.
  CliRun r = cli("convert -o out --to csv --set 'delimiter=\";\"' a.json");
  EXPECT_EQ(r.code, 0) << r.out;
  // With one column the delimiter never shows, so this only proves the run accepted the quoted
  // value.
  EXPECT_EQ(testing::ReadFile(dir_.File("out/a.csv")), "x\n1\n");
}

// A history that is not a database no longer stops every start: it is kept aside, a fresh one
// starts, and the user is told once.
TEST_F(CliTest, DamagedHistoryIsSetAsideOnce) {
  std::filesystem::create_directories(dir_.File("appdata/Transmuto"));
  // 5000 bytes of 'z' in place of the database, which is not a SQLite database at all.
  dir_.Write("appdata/Transmuto/data.db", std::string(5000, 'z'));
  CliRun r = cli("history", true);
  EXPECT_EQ(r.code, 0) << r.out;
  // The kept copy's name is data.db.damaged- followed by a suffix this test does not check.
  EXPECT_NE(r.out.find("the history database was damaged; it was kept as " +
                       dir_.File("appdata/Transmuto/data.db.damaged-")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("No conversion history"), std::string::npos) << r.out;
  // A second start finds the fresh database made by the first one, so it gives no notice again and
  // prints exactly the empty-history line.
  r = cli("history", true);
  EXPECT_EQ(r.out, "No conversion history\n");
  int kept = 0;
  // Exactly one set-aside copy must exist, with its 5000 bytes unchanged.
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("appdata/Transmuto"))) {
    if (e.path().filename().string().starts_with("data.db.damaged-")) {
      ++kept;
      EXPECT_EQ(testing::ReadFile(e.path().string()), std::string(5000, 'z'));
    }
  }
  EXPECT_EQ(kept, 1);
}

// Killed with SIGKILL at random moments while converting and writing history, fifty times: the
// database always passes SQLite's integrity check, and every task the program reported as
// finished is in it.
TEST_F(CliTest, HistorySurvivesKillsAtRandomMoments) {
  // A fixed seed makes the kill moments repeat from one test run to the next.
  std::mt19937 rng(1216);
  std::string big = "[";
  // Twenty thousand records make each conversion long enough for the kills to land at different
  // stages of it.
  for (int i = 0; i < 20000; ++i) big += (i ? "," : "") + std::string(R"({"k":1,"v":"text"})");
  big += "]";
  const std::string appdata = dir_.File("appdata");
  const std::string db_path = appdata + "/Transmuto/data.db";
  int reported = 0;
  for (int run = 0; run < 50; ++run) {
    // Each run converts a file of its own name, so the count below can tell its row from earlier
    // runs' rows.
    const std::string input = dir_.Write("run-" + std::to_string(run) + ".json", big);
    const std::string log = dir_.File("run.out");
    // fork and execl instead of popen, so the test holds the process id it must kill.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("LOCALAPPDATA", appdata.c_str(), 1);
      // Standard output goes to a file, so what the program printed before it died can still be
      // read.
      if (freopen(log.c_str(), "w", stdout) == nullptr ||
          freopen("/dev/null", "w", stderr) == nullptr)
        _exit(127);
      execl(TRANSMUTO_CLI, TRANSMUTO_CLI, "convert", "--to", "csv", "-o", dir_.File("out").c_str(),
            input.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl failed; _exit leaves the child without running the test process's
      // exit handlers.
      _exit(127);
    }
    // A wait of 0 to 1499 ms, so some runs die early, some late, and some finish before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1500));
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child makes sure it is gone before its log and the database are read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A run counts as finished only when the summary line reached its log before the kill.
    const bool finished = testing::ReadFile(log).find("completed: 1 of 1") != std::string::npos;

    if (!std::filesystem::exists(db_path)) {
      EXPECT_FALSE(finished) << "run " << run;  // Killed before the start-up made the database.
      continue;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
        << "run " << run;
    // Returns the first column of the first row as text, or "(no row)" when preparing or stepping
    // fails, so a failure shows as a mismatch in the expectation.
    auto single = [&](const std::string& sql) {
      sqlite3_stmt* stmt = nullptr;
      std::string value = "(no row)";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      sqlite3_finalize(stmt);
      return value;
    };
    // integrity_check answers with the single row "ok" when it finds no problems.
    EXPECT_EQ(single("PRAGMA integrity_check"), "ok") << "run " << run;
    if (finished) {
      ++reported;
      // One row, neither none nor two, for a task the program reported done.
      EXPECT_EQ(single("SELECT count(*) FROM conversion_files WHERE input_path = '" + input + "'"),
                "1")
          << "run " << run << " reported its task finished";
    }
    sqlite3_close(db);
  }
  // A last run that is left to finish must be recorded as well.
  const std::string last = dir_.Write("last.json", big);
  CliRun r = cli("convert --to csv -o out '" + last + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM conversion_files WHERE input_path = ?", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  // Here the path is bound as a parameter; SQLITE_TRANSIENT makes SQLite keep its own copy of it.
  sqlite3_bind_text(stmt, 1, last.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // How many runs reported completion before the kill goes into the test's recorded properties,
  // showing how many runs checked the stronger condition.
  RecordProperty("runs_reported_before_the_kill", reported);
}

TEST_F(CliTest, ConvertWaitAndHistory) {
  dir_.Write("a.json", R"([{"x":1,"y":"a;b"}])");
  dir_.Write("b.json", R"({"not":"an array"})");
  // a.json converts, b.json holds an object instead of an array and fails; one failed file makes
  // the exit code 1.
  CliRun r = cli("convert --to csv -o out --set delimiter=';' a.json b.json");
  EXPECT_EQ(r.code, 1) << "one file failed";
  // Result lines are padded so the path column lines up after "ok" and "failed".
  EXPECT_NE(r.out.find("ok      " + dir_.File("a.json") + " -> " + dir_.File("out/a.csv")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("failed  " + dir_.File("b.json") + ": failed to parse JSON"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("completed: 1 of 2 files converted, 1 failed"), std::string::npos) << r.out;
  // The value a;b holds the delimiter and so comes out quoted.
  EXPECT_EQ(testing::ReadFile(dir_.File("out/a.csv")), "x;y\n1;\"a;b\"\n");

  // A second run into the same folder, where a.csv already exists, still exits 0.
  r = cli("convert --to csv -o out a.json");
  EXPECT_EQ(r.code, 0) << r.out;

  // The request is a JSON text inside shell single quotes.
  const std::string req = R"('{"files":[")" + dir_.File("a.json") +
                          R"("],"targetFormat":"yaml","outputDir":")" + dir_.File("y") + R"("}')";
  // With --wait the answer line comes first, then the task's events until it ends.
  r = cli("call StartConversion " + req + " --wait");
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The answer, then the task's first event and its final one (events in between are paced).
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0],
                               std::regex(R"(\{"success":true,"data":\{"taskId":"task-\d+"\}\})")));
  EXPECT_NE(lines[1].find("\"status\":\"running\""), std::string::npos);
  EXPECT_NE(lines.back().find("\"status\":\"completed\""), std::string::npos);
  EXPECT_NE(lines.back().find("\"overallProgress\":100"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(dir_.File("y/a.yaml")), "-   x: 1\n    \"y\": a;b\n");

  r = cli("history --json");
  EXPECT_EQ(r.code, 0);
  auto rows = nlohmann::json::parse(r.out);
  ASSERT_EQ(rows.size(), 3u);
  // The newest entry comes first, here the yaml task.
  EXPECT_EQ(rows[0]["toFormat"], "yaml");
  const std::string id = rows[0]["taskId"];
  // Deleting by task id removes exactly one entry.
  EXPECT_EQ(cli("history delete " + id).code, 0);
  EXPECT_EQ(nlohmann::json::parse(cli("history --json").out).size(), 2u);
  EXPECT_EQ(cli("history clear").out, "History cleared\n");
  EXPECT_EQ(cli("history").out, "No conversion history\n");
}

// The image groups through the whole engine, with the SVG renderer started from this program.
TEST_F(CliTest, ConvertsImagesAndLeavesNoTemporaryFiles) {
  // A 40 by 20 drawing, not square, with its red square filling the left half.
  dir_.Write(
      "d.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><rect width="20" height="20" fill="red"/></svg>)");
  CliRun r = cli("convert --to ico -o out d.svg");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string ico = testing::ReadFile(dir_.File("out/d.ico"));
  // Six bytes must be there before the header is compared.
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\6\0", 6));
  r = cli("convert --to png --set width=80 -o out d.svg");
  EXPECT_EQ(r.code, 0) << r.out;
  // The PNG just made is the input here, written to another folder, so the output of one
  // conversion feeds the next.
  r = cli("convert --to jpg --set width=40 --set quality=50 -o small out/d.png");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(dir_.File("small/d.jpg")).substr(0, 3), "\xFF\xD8\xFF");
  // Only the requested outputs may remain in either folder, so any temporary file left behind
  // fails the test.
  for (const char* folder : {"out", "small"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.File(folder))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "d.ico" || name == "d.png" || name == "d.jpg") << name;
    }
  }
}

// HTML to EPUB and back to Markdown through the whole engine.
TEST_F(CliTest, ConvertsHtmlToEpubAndEpubToMarkdown) {
  dir_.Write("story.html", "<h1>Start</h1><p>Once <b>upon</b> a time.</p><h1>End</h1><p>Fin</p>");
  CliRun r = cli("convert --to epub --set title=Story --set language=en -o out story.html");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string epub = testing::ReadFile(dir_.File("out/story.epub"));
  // Long enough to hold the first entry's name and what follows it.
  ASSERT_GE(epub.size(), 58u);
  // In a ZIP file the first local header's fixed part is 30 bytes, so the first entry's name
  // starts at byte 30; here it is mimetype, with its text directly behind it.
  EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip");
  r = cli("convert --to md -o md out/story.epub");
  EXPECT_EQ(r.code, 0) << r.out;
  // Each h1 of the HTML became a chapter, and reading the book back gives every chapter a "##
  // Chapter N" heading after two blank lines, with the original heading below it.
  EXPECT_EQ(testing::ReadFile(dir_.File("md/story.md")),
            "\n\n## Chapter 1\n\n# Start\n\nOnce **upon** a time.\n\n"
            "\n\n## Chapter 2\n\n# End\n\nFin\n\n");
}

// An ebook pair through Calibre's ebook-convert, driven by the whole engine.
TEST_F(CliTest, ConvertsTextToEpubThroughCalibre) {
  dir_.Write("story.txt", "Once upon a time a small program converted a book.\n");
  CliRun r = cli("convert --to epub -o out story.txt");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string epub = testing::ReadFile(dir_.File("out/story.epub"));
  // A ZIP file's first local header starts with these four bytes.
  EXPECT_EQ(epub.substr(0, 4), "PK\x03\x04");
  EXPECT_NE(epub.find("mimetypeapplication/epub+zip"), std::string::npos);
  // story.epub must be the only file in out; nothing else from the conversion may be left beside
  // it.
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("out"))) {
    EXPECT_EQ(e.path().filename().string(), "story.epub");
  }
}

// Markdown to HTML and to DOCX through the whole engine.
TEST_F(CliTest, ConvertsMarkdown) {
  dir_.Write("note.md", "# Title\n\n1. one\n2. [two](https://e.com)\n");
  // includeCSS=false leaves only the converted fragment: a heading with an id made from its text,
  // and a link with target _blank.
  CliRun r = cli("convert --to html --set includeCSS=false -o out note.md");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(dir_.File("out/note.html")),
            "<h1 id=\"title\">Title</h1>\n<ol>\n<li>one</li>\n<li><a href=\"https://e.com\" "
            "target=\"_blank\">two</a></li>\n</ol>\n");
  r = cli("convert --to docx -o out note.md");
  EXPECT_EQ(r.code, 0) << r.out;
  // A DOCX is a ZIP file, so its first bytes are PK.
  EXPECT_EQ(testing::ReadFile(dir_.File("out/note.docx")).substr(0, 2), "PK");
}

// One audio and one video pair through the engine and the real FFmpeg.
TEST_F(CliTest, ConvertsAudioAndVideoThroughFFmpeg) {
  // The input names are chosen to be awkward: one starts with a dash and needs -- before it on the
  // command line, the other holds a colon.
  ASSERT_TRUE(
      testing::MakeClip("-f lavfi -i sine=duration=1 -ac 2 '" + dir_.File("-tone.wav") + "'"));
  ASSERT_TRUE(testing::MakeClip("-f lavfi -i testsrc=size=96x64:rate=10:duration=1 '" +
                                dir_.File("a:b.gif") + "'"));
  static const struct {
    const char* args;
    const char* output;
    const char* audio;
    const char* video;
  } cases[] = {
      {"convert --to ogg --set sampleRate=22050 -o out -- -tone.wav", "out/-tone.ogg", "vorbis",
       ""},
      {"convert --to mp4 --set resolution=854x480 -o out a:b.gif", "out/a:b.mp4", "", "h264"},
  };
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.code, 0) << c.args << "\n" << r.out;
    testing::MediaInfo info = testing::ProbeMedia(dir_.File(c.output));
    ASSERT_TRUE(info.ok) << c.args;
    EXPECT_EQ(info.audioCodec, c.audio) << c.args;
    EXPECT_EQ(info.videoCodec, c.video) << c.args;
  }
  // The smaller factor wins: 854/96 is about 8.9 and 480/64 is 7.5, so the picture grows 7.5 times
  // and its height becomes 480.
  EXPECT_EQ(testing::ProbeMedia(dir_.File("out/a:b.mp4")).height, 480) << "96x64 fitted in 854x480";
  // Only the two outputs remain in out.
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("out"))) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "-tone.ogg" || name == "a:b.mp4") << name;
  }
}

// The "metadata" option from the command line: listed with its choices, checked, and obeyed;
// the outputs are read back with exiftool and ffprobe.
TEST_F(CliTest, MetadataIsKeptOrRemovedOnRequest) {
  CliRun r = cli("options mp3 m4a");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("metadata (select), default \"keep\"\n"
                       "  choices: \"keep\" \"removeLocation\" \"removeAll\"\n"),
            std::string::npos)
      << r.out;
  const std::string song = dir_.File("song.mp3");
  // A one-second tone with a cover picture as an attached video stream plus title and location
  // tags, so the cases can see which of them survive.
  ASSERT_TRUE(testing::MakeClip("-f lavfi -i sine=duration=1 -f lavfi -i "
                                "color=red:size=32x32:duration=1 -map 0:a -map 1:v -frames:v 1 "
                                "-c:v png -disposition:v attached_pic -metadata title=Tune "
                                "-metadata location=+48.8577+002.2950/ '" + song + "'"));
  const std::string photo = dir_.File("photo.jpg");
  // ImageMagick's convert makes a small JPEG, then exiftool writes a camera make and a GPS
  // latitude into it.
  ASSERT_EQ(std::system(("convert -size 16x8 xc:orange '" + photo +
                         "' && exiftool -q -overwrite_original -Make=TestCam -GPSLatitude=48.8 "
                         "-GPSLatitudeRef=N '" + photo + "'")
                            .c_str()),
            0);
  // A value outside the choices is a usage error, exit 2.
  r = cli("convert --to m4a -o out --set metadata=maybe song.mp3", true);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("option \"metadata\" accepts one of: keep, removeLocation, removeAll"),
            std::string::npos)
      << r.out;
  // Runs a shell command and returns what it printed on standard output.
  auto read = [](const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
      std::array<char, 4096> buf{};
      std::size_t n;
      while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
      pclose(p);
    }
    return out;
  };
  auto songTags = [&](const std::string& path) {
    // ffprobe prints each stream's codec type on a line of its own, then the title and location
    // tags joined by |, without section names or keys.
    return read("ffprobe -v error -show_entries format_tags=title,location:stream=codec_type -of "
                "compact=p=0:nk=1 '" + path + "'");
  };
  auto photoTags = [&](const std::string& path) {
    // -s3 makes exiftool print only the values, one per line, for the tags that are present.
    return read("exiftool -s3 -Make -GPSLatitudeRef '" + path + "'");
  };
  // removeLocation drops only the location tag and the GPS reference, while removeAll drops every
  // tag and also the cover picture's video stream.
  static const struct {
    const char* args;
    const char* output;
    const char* tags;  // what the reader prints
  } cases[] = {
      {"convert --to m4a -o keep song.mp3", "keep/song.m4a",
       "audio\nvideo\nTune|+48.8577+002.2950/\n"},
      {"convert --to m4a -o noplace --set metadata=removeLocation song.mp3", "noplace/song.m4a",
       "audio\nvideo\nTune\n"},
      {"convert --to m4a -o bare --set metadata=removeAll song.mp3", "bare/song.m4a",
       "audio\n\n"},  // no tags: ffprobe prints an empty line for the file's section
      {"convert --to png -o keep photo.jpg", "keep/photo.png", "TestCam\nNorth\n"},
      {"convert --to png -o noplace --set metadata=removeLocation photo.jpg", "noplace/photo.png",
       "TestCam\n"},
      {"convert --to png -o bare --set metadata=removeAll photo.jpg", "bare/photo.png", ""},
  };
  for (const auto& c : cases) {
    r = cli(c.args);
    ASSERT_EQ(r.code, 0) << c.args << "\n" << r.out;
    const std::string out = dir_.File(c.output);
    // The reader is picked by the output's extension.
    const bool isSong = std::string(c.output).find(".m4a") != std::string::npos;
    EXPECT_EQ(isSong ? songTags(out) : photoTags(out), c.tags) << c.args;
  }
}

TEST_F(CliTest, RefusedStartExplainsItself) {
  // A missing input refuses the start: exit 1 and nothing on standard output.
  CliRun r = cli("convert --to csv -o out missing.json");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // Without -o the output would go beside the input: the missing file is what stops it.
  EXPECT_EQ(cli("convert --to csv missing.json").code, 1);
  EXPECT_EQ(cli("convert -o out missing.json").code, 2) << "a target is required";
}

// Every regular file below `root`, hidden ones too, by path relative to it.
std::set<std::string> filesBelow(const std::string& root) {
  // recursive_directory_iterator does not follow directory symlinks by default, so a link loop
  // under root is walked only once; a missing root gives an empty set.
  std::set<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.insert(std::filesystem::relative(e.path(), root).string());
  }
  return out;
}

TEST_F(CliTest, FoldersConvertWithTheirStructureFlatOrBesideTheirFiles) {
  for (const char* f : {"data/a.json", "data/sub/deep/b.json", "data/.hidden/c.json",
                        "data/.d.json"}) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(f)).parent_path());
    dir_.Write(f, R"([{"x":1}])");
  }
  dir_.Write("data/notes.txt", "not json");
  dir_.Write("data/sub/a.json", R"([{"x":2}])");
  std::filesystem::create_directory_symlink(dir_.File("data"), dir_.File("data/sub/loop"));

  // The folder's own name is kept under out; hidden folders, dot files, files of other kinds and
  // the symlink loop back to data give no output.
  CliRun r = cli("convert --to csv -o out data/");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(filesBelow(dir_.File("out")),
            (std::set<std::string>{"data/a.csv", "data/sub/a.csv", "data/sub/deep/b.csv"}));
  EXPECT_EQ(testing::ReadFile(dir_.File("out/data/sub/a.csv")), "x\n2\n");

  r = cli("convert --to csv --flat -o flat data");
  EXPECT_EQ(r.code, 0) << r.out;
  // --flat puts all outputs in one folder: the two a.json files clash, and the second gets " (2)"
  // before its extension, while data/a.json, with x 1, keeps the plain name.
  EXPECT_EQ(filesBelow(dir_.File("flat")), (std::set<std::string>{"a.csv", "a (2).csv", "b.csv"}));
  EXPECT_EQ(testing::ReadFile(dir_.File("flat/a.csv")), "x\n1\n");
  EXPECT_EQ(testing::ReadFile(dir_.File("flat/a (2).csv")), "x\n2\n");

  // Without -o each output goes beside its input.
  r = cli("convert --to csv data/sub");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_.File("data/sub/a.csv")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("data/sub/deep/b.csv")));
  // Only data/sub was given, so nothing appears for data/a.json.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("data/a.csv")));

  // A folder with nothing of the kind to convert starts nothing.
  std::filesystem::create_directories(dir_.File("none"));
  dir_.Write("none/x.txt", "t");
  // With no .json file in the folder the run exits 1 with ERR_NO_FILES and makes no output folder.
  r = cli("convert --to csv -o out2 none", true);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("ERR_NO_FILES"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out2")));
}

TEST_F(CliTest, PresetsAreSavedListedAppliedExportedAndImported) {
  dir_.Write("a.json", R"([{"x":1,"y":2}])");
  CliRun r = cli("presets");
  EXPECT_EQ(r.out, "No presets\n");
  EXPECT_EQ(r.code, 0);

  static const struct {
    const char* args;
    const char* message;
    int code;
  } bad[] = {
      {"presets save Semi json csv --set delimiter=XYZ",
       "option \"delimiter\" accepts one of: ,, ;, \t; got \"XYZ\"", 2},
      {"presets save Semi json nope", "ERR_UNSUPPORTED_FORMAT", 2},
      {"presets save '' json csv", "a preset needs a name", 1},
      {"presets delete Nope", "No such preset: Nope (ERR_PRESET_NOT_FOUND)", 1},
      {"convert --preset Nope a.json", "No such preset: Nope", 2},
  };
  // Refusals differ in code: bad options, formats and an unknown preset for convert are usage
  // errors, exit 2, while an empty name or deleting an unknown preset exits 1.
  for (const auto& c : bad) {
    r = cli(c.args, true);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
  // None of the refused saves stored anything.
  EXPECT_EQ(cli("presets --json").out, "[]\n");

  // The shell quotes keep the ; from ending the command.
  EXPECT_EQ(cli("presets save Semi json csv --set 'delimiter=;'").out, "Saved preset Semi\n");
  EXPECT_EQ(cli("presets save Semi json csv", true).code, 1) << "the name is taken";
  EXPECT_EQ(cli("presets list").out, "Semi  json -> csv delimiter=;\n");

  r = cli("convert --preset Semi -o out a.json");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(dir_.File("out/a.csv")), "x;y\n1;2\n");
  // A preset fixes its target, so asking for another one with --to is a usage error.
  r = cli("convert --preset Semi --to yaml -o out a.json", true);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("converts to csv, not yaml"), std::string::npos) << r.out;

  // Rename, export, delete and import make a round trip: the list ends as it was after the rename.
  EXPECT_EQ(cli("presets rename Semi Semicolon").out, "Renamed preset Semi to Semicolon\n");
  EXPECT_EQ(cli("presets export saved.json").out, "Exported 1 preset\n");
  EXPECT_EQ(cli("presets delete Semicolon").out, "Deleted preset Semicolon\n");
  EXPECT_EQ(cli("presets import saved.json").out, "Imported 1 preset\n");
  EXPECT_EQ(cli("presets list").out, "Semicolon  json -> csv delimiter=;\n");

  // One bad entry: nothing of the file is imported, and the entry is named.
  dir_.Write("bad.json", R"({"format":"transmuto-presets","version":1,"presets":[
      {"name":"Tab","from":"json","to":"csv","options":{"delimiter":"\t"}},
      {"name":"Wide","from":"json","to":"csv","options":{"delimiter":"|"}}]})");
  // Entries are numbered from 1: the second, Wide, has a | delimiter that is not among the
  // choices.
  r = cli("presets import bad.json", true);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("entry 2 (\"Wide\"): option \"delimiter\" accepts one of"),
            std::string::npos)
      << r.out;
  // The list is unchanged, so the valid first entry, Tab, was not imported either.
  EXPECT_EQ(cli("presets list").out, "Semicolon  json -> csv delimiter=;\n");
}

}  // namespace
}  // namespace transmuto
