// Golden runs of the transmuto-cli program: command, expected output, exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

struct CliRun {
  int code = -1;
  std::string out;
};

class CliTest : public ::testing::Test {
 protected:
  // Runs the program with its data folder inside the test's temp folder; stderr is discarded.
  CliRun cli(const std::string& args) {
    const std::string cmd = "cd '" + dir_.path().string() + "' && LOCALAPPDATA='" +
                            dir_.File("appdata") + "' '" TRANSMUTO_CLI "' " + args + " 2>/dev/null";
    CliRun r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  testing::TempDir dir_;
};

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
      {"call GetConversionHistory 10 0", "{\"success\":true,\"data\":null}\n", 0},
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

TEST_F(CliTest, ConvertWaitAndHistory) {
  dir_.Write("a.json", R"([{"x":1,"y":"a;b"}])");
  dir_.Write("b.json", R"({"not":"an array"})");
  CliRun r = cli("convert --to csv -o out --set delimiter=';' a.json b.json");
  EXPECT_EQ(r.code, 1) << "one file failed";
  EXPECT_NE(r.out.find("ok      " + dir_.File("a.json") + " -> " + dir_.File("out/a.csv")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("failed  " + dir_.File("b.json") + ": failed to parse JSON"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("completed: 1 of 2 files converted, 1 failed"), std::string::npos) << r.out;
  EXPECT_EQ(testing::ReadFile(dir_.File("out/a.csv")), "x;y\n1;\"a;b\"\n");

  r = cli("convert --to csv -o out a.json");
  EXPECT_EQ(r.code, 0) << r.out;

  const std::string req = R"('{"files":[")" + dir_.File("a.json") +
                          R"("],"targetFormat":"yaml","outputDir":")" + dir_.File("y") + R"("}')";
  r = cli("call StartConversion " + req + " --wait");
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 4u) << r.out;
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
  EXPECT_EQ(rows[0]["toFormat"], "yaml");
  const std::string id = rows[0]["taskId"];
  EXPECT_EQ(cli("history delete " + id).code, 0);
  EXPECT_EQ(nlohmann::json::parse(cli("history --json").out).size(), 2u);
  EXPECT_EQ(cli("history clear").out, "History cleared\n");
  EXPECT_EQ(cli("history").out, "No conversion history\n");
}

// The image groups through the whole engine, with the SVG renderer started from this program.
TEST_F(CliTest, ConvertsImagesAndLeavesNoTemporaryFiles) {
  dir_.Write(
      "d.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><rect width="20" height="20" fill="red"/></svg>)");
  CliRun r = cli("convert --to ico -o out d.svg");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string ico = testing::ReadFile(dir_.File("out/d.ico"));
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\6\0", 6));
  r = cli("convert --to png --set width=80 -o out d.svg");
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli("convert --to jpg --set width=40 --set quality=50 -o small out/d.png");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(dir_.File("small/d.jpg")).substr(0, 3), "\xFF\xD8\xFF");
  for (const char* folder : {"out", "small"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.File(folder))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "d.ico" || name == "d.png" || name == "d.jpg") << name;
    }
  }
}

// One audio and one video pair through the engine and the real FFmpeg.
TEST_F(CliTest, ConvertsAudioAndVideoThroughFFmpeg) {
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
  EXPECT_EQ(testing::ProbeMedia(dir_.File("out/a:b.mp4")).height, 480) << "96x64 fitted in 854x480";
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("out"))) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "-tone.ogg" || name == "a:b.mp4") << name;
  }
}

TEST_F(CliTest, RefusedStartExplainsItself) {
  CliRun r = cli("convert --to csv -o out missing.json");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(cli("convert --to csv missing.json").code, 2) << "-o is required";
}

}  // namespace
}  // namespace transmuto
