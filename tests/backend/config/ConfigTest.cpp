/*
 * Checks that config::Get builds one shared default configuration even when eight threads first
 * call it together, and checks its values. Also checks that the data folder follows LOCALAPPDATA,
 * then XDG_DATA_HOME, then HOME's .local/share. Finally, lookup must fail where a file stands in
 * place of the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "backend/config/Config.h"
#include "backend/config/Paths.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

TEST(Config, DefaultsBuiltOnceAcrossThreads) {
  std::vector<const config::Config*> seen(8);
  std::vector<std::thread> threads;
  // Each thread records the address it got; all equal means a single instance was built.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &config::Get(); });
  for (auto& t : threads) t.join();
  for (const auto* c : seen) EXPECT_EQ(c, seen[0]);
  const auto& c = config::Get();
  EXPECT_EQ(c.app.name, "Transmuto");
  EXPECT_EQ(c.app.version, "1.0.0");
  EXPECT_EQ(c.app.version_code, 100);
  EXPECT_EQ(c.app.product_id, 1);
  EXPECT_TRUE(c.app.debug_mode);
  EXPECT_EQ(c.converter.max_concurrent, 3);
  EXPECT_EQ(c.converter.timeout, 300);
  const std::string url = c.update.api_url;
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  EXPECT_TRUE(url.ends_with("/wp-json/marbleforge/v1"));
}

TEST(Paths, AppDataFolderFollowsEnvironment) {
  testing::TempDir dir;
  {
    testing::ScopedEnv local("LOCALAPPDATA", dir.File("local").c_str());
    auto db = config::GetDatabasePath();
    ASSERT_TRUE(testing::IsOk(db));
    EXPECT_EQ(*db, dir.File("local/Transmuto/data.db"));
    auto logs = config::GetLogDir();
    ASSERT_TRUE(testing::IsOk(logs));
    EXPECT_EQ(*logs, dir.File("local/Transmuto/logs"));
    // GetLogDir also creates the folder, not only names it.
    EXPECT_TRUE(std::filesystem::is_directory(*logs));
  }
  {
    // An empty LOCALAPPDATA counts as unset, so XDG_DATA_HOME decides.
    testing::ScopedEnv local("LOCALAPPDATA", "");
    testing::ScopedEnv xdg("XDG_DATA_HOME", dir.File("xdg").c_str());
    EXPECT_EQ(config::AppDataDirPath(), dir.File("xdg/Transmuto"));
  }
  {
    // With both variables given as nullptr, the folder is derived from HOME.
    testing::ScopedEnv local("LOCALAPPDATA", nullptr);
    testing::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    testing::ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(config::AppDataDirPath(), dir.File(".local/share/Transmuto"));
  }
  {
    // The variable names an existing file, so no folder can be made beneath it.
    testing::ScopedEnv local("LOCALAPPDATA", dir.Write("a-file", "x").c_str());
    EXPECT_FALSE(config::GetDatabasePath().ok()) << "a file where the folder should be";
  }
}

}  // namespace
}  // namespace transmuto
