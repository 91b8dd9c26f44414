// The generator's table for the test front end, checked against the folder it came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "src/generated_data.hpp"

namespace {

namespace fs = std::filesystem;

TEST(AssetGen, OneEntryPerFileSortedWithItsContents) {
  // Every regular file under this folder, at any depth, is expected as a key.
  const fs::path root = ZEV_TEST_FRONTEND_DIR;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // A key is the path relative to root with forward slashes and a leading slash, so
      // root/css/a.css gives "/css/a.css".
      files.insert("/" + entry.path().lexically_relative(root).generic_string());
    }
  }

  const shell::core::EmbeddedAssets& assets = app::embedded_assets();
  std::vector<std::string> keys;
  for (const auto& entry : assets.entries) keys.emplace_back(entry.key);
  EXPECT_EQ(keys, std::vector<std::string>(files.begin(), files.end()));  // std::set is sorted
  // Requiring at least six entries keeps an empty or nearly empty folder from passing the
  // comparison trivially.
  EXPECT_GE(keys.size(), 6u);

  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const auto contents = assets.get(key);
    if (key == "/broken.html") {  // damaged on purpose by this test build
      EXPECT_FALSE(contents);
      continue;
    }
    // key.substr(1) drops the leading slash so the key joins onto root; a path beginning with a
    // slash would replace root instead of extending it.
    std::ifstream in(root / key.substr(1), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // ASSERT ends the test before *contents is read when get found nothing.
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, bytes);
  }
  // This test build's table carries no global or per-page hashes.
  EXPECT_TRUE(assets.global_hashes.empty());
  EXPECT_TRUE(assets.page_hashes.empty());
}

}  // namespace
