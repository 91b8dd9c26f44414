// The loading page as this build stages and embeds it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/assets/asset_protocol.hpp"
#include "src/generated_data.hpp"

namespace {

// The address the loading page carries when the build configures none.
constexpr std::string_view development_address = "http://localhost:8000/app/chat/";

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ZEV_APP_URL comes from the build; an empty value falls back to the development address.
std::string expected_address() {
  const std::string configured = ZEV_APP_URL;
  return configured.empty() ? std::string(development_address) : configured;
}

TEST(LoadingPage, StagedPageCarriesTheBuildsAddress) {
  const std::string page = read(ZEV_STAGED_PAGE);
  const std::string address = expected_address();

  // The page's length follows its address. It is 595 bytes with the 31-byte default address;
  // otherwise it is 595 minus 31 plus the configured address's length.
  EXPECT_EQ(page.size(), 595 - development_address.size() + address.size());
  for (char c : page) {
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '\r') << int(c);
  }
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("<p>Loading Zevurir OD&hellip;</p>"), std::string::npos);
  // The address is written once into a script variable, and that variable then replaces the page's
  // own location.
  EXPECT_NE(page.find("var ORVANTA_APP_URL = \"" + address +
                      "\";\nlocation.replace(ORVANTA_APP_URL);\n</script>"),
            std::string::npos);
  // The staged page must equal its source file only when no address was configured.
  if (std::string(ZEV_APP_URL).empty()) {
    EXPECT_EQ(page, read(ZEV_SOURCE_PAGE));  // the default build serves dist/ byte for byte
  }
}

TEST(LoadingPage, HostKnowsTheSameAddress) {
  EXPECT_EQ(app::web_app_url, expected_address());
  EXPECT_NE(read(ZEV_STAGED_PAGE).find("\"" + std::string(app::web_app_url) + "\""),
            std::string::npos);
}

TEST(LoadingPage, EmbeddedTableServesItAtTheBareOrigin) {
  // The program's own table holds just the loading page and no CSP hashes.
  const shell::core::EmbeddedAssets& assets = app::embedded_assets();
  ASSERT_EQ(assets.entries.size(), 1u);
  EXPECT_EQ(assets.entries[0].key, "/index.html");
  EXPECT_TRUE(assets.global_hashes.empty());
  EXPECT_TRUE(assets.page_hashes.empty());

  const std::string origin = shell::core::asset_origin(shell::core::AssetPlatform::webkit,
                                                       shell::core::AssetScheme::plain);
  // A request for the origin's root is answered from /index.html as HTML, with the staged page
  // unchanged as the body.
  const auto answer = shell::core::AssetProtocol(assets, origin).answer(origin + "/");
  EXPECT_EQ(answer.answering_key, "/index.html");
  EXPECT_EQ(answer.response.header("Content-Type"), "text/html");
  EXPECT_EQ(std::string(answer.response.body.begin(), answer.response.body.end()),
            read(ZEV_STAGED_PAGE));
}

}  // namespace
