/*
 * Tests for naming and creating the per-user data folder. `data_folder_path` joins a base folder
 * and the identifier, and `user_data_folder` puts that folder under LOCALAPPDATA. `ensure_folder`
 * creates the folder with every missing parent, leaves an existing folder's contents as they are,
 * and on failure returns an error whose message names the path. `TempFolder` gives each filesystem
 * test an empty folder of its own under the temp directory and removes it afterwards.
 */
#include "shell/win32/data_folder.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace shell::win32 {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  // The folder name includes the process id so that test processes running at the same time do not
  // share it. `remove_all` first clears anything left behind by an earlier run that ended before
  // its destructor ran.
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    m_path = fs::path(base) / (L"zev-data-folder-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // Uses the error_code overload so that a cleanup failure cannot throw from the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

TEST(DataFolder, IdentifierIsOneMoreFolder) {
  EXPECT_EQ(data_folder_path(L"C:\\Users\\ana\\AppData\\Local", L"com.zevurirod.desktop"),
            L"C:\\Users\\ana\\AppData\\Local\\com.zevurirod.desktop");
  // A trailing backslash on the base folder must not produce a doubled separator.
  EXPECT_EQ(data_folder_path(L"C:\\Local\\", L"com.zevurirod.desktop"),
            L"C:\\Local\\com.zevurirod.desktop");
}

TEST(DataFolder, UserFolderIsInsideLocalAppData) {
  wchar_t local[MAX_PATH];
  ASSERT_NE(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  const auto folder = user_data_folder(L"com.zevurirod.desktop");
  ASSERT_TRUE(folder);
  EXPECT_EQ(fs::path(*folder), fs::path(local) / L"com.zevurirod.desktop");
}

TEST(DataFolder, CreatesEveryMissingParent) {
  TempFolder temp;
  const fs::path folder = temp.path() / L"a" / L"b" / L"com.zevurirod.desktop";
  ASSERT_TRUE(ensure_folder(folder.wstring()));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(DataFolder, ReusesAnExistingFolderUnchanged) {
  TempFolder temp;
  const fs::path folder = temp.path() / L"com.zevurirod.desktop";
  fs::create_directories(folder / L"Default");
  // The file's content is read back below, which proves `ensure_folder` neither recreates nor
  // empties a folder that already exists.
  std::ofstream(folder / L"Local State") << "kept";
  ASSERT_TRUE(ensure_folder(folder.wstring()));
  std::ifstream kept(folder / L"Local State");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(fs::is_directory(folder / L"Default"));
}

TEST(DataFolder, AFileInTheWayIsAnErrorNamingTheFolder) {
  TempFolder temp;
  // `blocker` is a file, so any folder below it cannot be created. The message must contain
  // "blocker" so the user can see which path is in the way.
  std::ofstream(temp.path() / L"blocker") << "x";
  const fs::path folder = temp.path() / L"blocker" / L"com.zevurirod.desktop";
  const auto made = ensure_folder(folder.wstring());
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message.find("blocker"), std::string::npos) << made.error().message;
}

}  // namespace
}  // namespace shell::win32
