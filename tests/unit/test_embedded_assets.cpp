/*
 * Checks the table of Brotli-compressed entries behind the embedded assets. get looks up a key
 * exactly and decodes its stream into a new vector that the caller owns. It gives nothing for a
 * missing key or for a stream that does not decode to its end. csp_hashes lists the global hashes
 * first and then a page's own. Each stream is built here with the fixture's compressor, so every
 * test knows the plain bytes it should get back.
 */
#include "shell/core/assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include "tests/unit/asset_table_fixture.hpp"

namespace {

using shell::core::AssetEntry;
using shell::core::CspHash;
using shell::core::CspHashKind;
using shell::core::EmbeddedAssets;
using shell::core::PageCspHashes;
using zev_test::brotli_compress;
using zev_test::bytes_of;

TEST(EmbeddedAssets, LooksUpExactKeysIntoFreshBuffers) {
  const auto page = bytes_of("<!doctype html>\n");
  const auto a = brotli_compress(bytes_of("a"));
  const auto empty = brotli_compress({});
  const auto index = brotli_compress(page);
  const auto z = brotli_compress(bytes_of("z"));
  const AssetEntry entries[] = {
      {"/a.txt", a}, {"/empty", empty}, {"/index.html", index}, {"/z.txt", z}};
  const EmbeddedAssets assets{entries, {}, {}};

  auto first = assets.get("/index.html");
  auto second = assets.get("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, page);
  EXPECT_NE(first->data(), second->data());  // the caller owns each buffer
  (*first)[0] = 'X';
  // Changing the first copy must leave later lookups untouched, which shows that what get returns
  // does not share the table's data.
  EXPECT_EQ(*assets.get("/index.html"), page);

  EXPECT_EQ(assets.get("/z.txt"), bytes_of("z"));
  EXPECT_EQ(assets.get("/empty"), std::vector<std::uint8_t>{});  // present, not missing
  // Lookups are exact and case-sensitive. An empty key, a bare slash, a key without its leading
  // slash, a shorter prefix and a longer key all find nothing.
  for (std::string_view missing : {"", "/", "index.html", "/Index.html", "/index.htm", "/zz"}) {
    EXPECT_FALSE(assets.get(missing)) << missing;
  }
}

TEST(EmbeddedAssets, StreamsThatDoNotDecodeAreMissing) {
  const auto good = brotli_compress(bytes_of("contents of a file, long enough to matter\n"));
  // Four broken streams: half of a valid stream, a valid stream with one extra byte after it,
  // bytes that form no Brotli stream, and no bytes at all. Each must read as missing.
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> nothing;
  const AssetEntry entries[] = {{"/empty-stream", nothing},
                                {"/garbage", garbage},
                                {"/good", good},
                                {"/trailing", trailing},
                                {"/truncated", truncated}};
  const EmbeddedAssets assets{entries, {}, {}};

  EXPECT_TRUE(assets.get("/good"));
  for (std::string_view key : {"/empty-stream", "/garbage", "/trailing", "/truncated"}) {
    EXPECT_FALSE(assets.get(key)) << key;
  }
}

TEST(EmbeddedAssets, DecodesLargeEntriesWhole) {
  // 3 << 20 is 3,145,728 bytes. They come from the top byte of a fixed-seed linear congruential
  // generator, so the data is the same on every run and compresses poorly.
  std::vector<std::uint8_t> big(3 << 20);
  std::uint32_t state = 1;
  for (auto& b : big) {  // incompressible enough to need many output rounds
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  const auto stream = brotli_compress(big);
  const AssetEntry entries[] = {{"/big.bin", stream}};
  EXPECT_EQ(EmbeddedAssets({entries, {}, {}}).get("/big.bin"), big);
}

TEST(EmbeddedAssets, CspHashesAreGlobalOnesThenThePagesOwn) {
  const CspHash global[] = {{CspHashKind::script, "'sha256-g'"}};
  const CspHash page[] = {{CspHashKind::style, "'sha256-p'"}};
  const PageCspHashes pages[] = {{"/index.html", page}};
  const EmbeddedAssets assets{{}, global, pages};

  const auto for_page = assets.csp_hashes("/index.html");
  ASSERT_EQ(for_page.size(), 2u);
  EXPECT_EQ(for_page[0].value, "'sha256-g'");
  EXPECT_EQ(for_page[1].value, "'sha256-p'");
  EXPECT_EQ(for_page[1].kind, CspHashKind::style);
  // A page with no hashes of its own still gets the one global hash, and a default table gives
  // none at all.
  ASSERT_EQ(assets.csp_hashes("/other.html").size(), 1u);
  EXPECT_TRUE(EmbeddedAssets{}.csp_hashes("/index.html").empty());
}

}  // namespace
