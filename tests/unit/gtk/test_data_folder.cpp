// The Linux twin's per-user data folder: where it is, and creating it on first start only.
#include "shell/gtk/data_folder.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// Each case passes the XDG data home and home values as given, nullptr standing for an unset
// variable. An absolute XDG value wins, with its trailing slash dropped. An unset, empty or
// relative one falls back to home plus "/.local/share". No usable home gives nullopt.
TEST(DataFolder, FollowsTheXdgDataHomeElseTheHomeFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/com.zevurirod.desktop"},
      {"/data/", "/home/u", "/data/com.zevurirod.desktop"},
      {nullptr, "/home/u", "/home/u/.local/share/com.zevurirod.desktop"},
      {"", "/home/u", "/home/u/.local/share/com.zevurirod.desktop"},
      {"relative/share", "/home/u", "/home/u/.local/share/com.zevurirod.desktop"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  // The failure message names the case, printing "(unset)" for a null value.
  for (const auto& c : cases) {
    EXPECT_EQ(data_folder(c.xdg, c.home, "com.zevurirod.desktop"), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

class DataFolderOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/zev-data-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  // remove_all deletes whatever a test left inside the temporary root, files and nested folders
  // alike.
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root;
};

// Three missing levels must all be made, and the folder must be private (0700). The second call
// must keep the same inode and mode and leave "kept" in place, which shows the folder was reused
// rather than recreated.
TEST_F(DataFolderOnDisk, CreatedWithMissingParentsThenReusedUnchanged) {
  const auto folder = (m_root / "missing" / "share" / "com.zevurirod.desktop").string();
  ASSERT_TRUE(ensure_data_folder(folder));
  struct stat first {};
  ASSERT_EQ(stat(folder.c_str(), &first), 0);
  EXPECT_TRUE(S_ISDIR(first.st_mode));
  EXPECT_EQ(first.st_mode & 0777, 0700U);

  std::ofstream(fs::path(folder) / "kept") << "data";
  ASSERT_TRUE(ensure_data_folder(folder));
  struct stat second {};
  ASSERT_EQ(stat(folder.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mode, first.st_mode);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "kept"));
}

TEST_F(DataFolderOnDisk, FolderThatCannotBeCreatedIsAnError) {
  // A regular file sitting where a parent folder should be makes creation fail with "Not a
  // directory". The error must name the folder and carry that system text.
  std::ofstream(m_root / "file") << "in the way";
  const auto folder = (m_root / "file" / "com.zevurirod.desktop").string();
  const auto made = ensure_data_folder(folder);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "failed to create the data folder " + folder + ": Not a directory");
}

}  // namespace
}  // namespace shell::gtk
