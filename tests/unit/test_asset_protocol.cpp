/*
 * Checks AssetProtocol, which turns a request URL on the asset origin into a status, reason,
 * ordered headers and body looked up in an embedded asset table. It also checks the helpers
 * asset_key and utf8_lossy. The first test replays every case of a shared JSON fixture, built into
 * FixtureTable objects, on the WebKit origin. The second pins the exact header order for a success
 * and for a server error. The last two cover how names become keys and how invalid UTF-8 is
 * replaced.
 */
#include "shell/core/assets/asset_protocol.hpp"

#include <gtest/gtest.h>

#include "shell/core/assets/asset_origin.hpp"
#include "tests/unit/asset_table_fixture.hpp"

namespace {

using shell::core::AssetProtocol;
using shell::core::HttpHeader;

// Copies the bytes into a std::string so that EXPECT_EQ failures print readable text.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Every case of the shared file, on the Linux twin's origin.
TEST(AssetProtocol, AnswersEveryCaseOfTheSharedTable) {
  const nlohmann::json doc = zev_test::load_asset_cases();
  // Each named table is built once and found through the case's "table" field; tables.at throws if
  // a case names a table the file lacks.
  std::map<std::string, std::unique_ptr<zev_test::FixtureTable>> tables;
  for (const auto& [name, table] : doc.at("tables").items()) {
    tables[name] = std::make_unique<zev_test::FixtureTable>(table);
  }
  const std::string origin = shell::core::asset_origin(shell::core::AssetPlatform::webkit,
                                                       shell::core::AssetScheme::plain);

  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const zev_test::FixtureTable& table = *tables.at(c.at("table").get<std::string>());
    const AssetProtocol protocol(table.assets(), origin);
    const auto answer = protocol.answer(origin + c.at("path").get<std::string>());

    EXPECT_EQ(answer.requested_name, c.at("requested").get<std::string>());
    EXPECT_EQ(answer.answering_key, c.at("key").get<std::string>());
    EXPECT_EQ(answer.response.status, c.at("status").get<int>());
    EXPECT_EQ(answer.response.header("Content-Type"), c.at("type").get<std::string>());
    // Every answer, whatever its status, must carry the origin as Access-Control-Allow-Origin.
    EXPECT_EQ(answer.response.header("Access-Control-Allow-Origin"), origin);
    // A case gives its expected body in one of three forms: the raw bytes of a named table entry,
    // hex bytes, or literal text. A case with none of them makes at() throw.
    if (c.contains("body")) {
      EXPECT_EQ(text_of(answer.response.body), text_of(table.raw(c.at("body").get<std::string>())));
    } else if (c.contains("body_hex")) {
      EXPECT_EQ(answer.response.body, zev_test::from_hex(c.at("body_hex").get<std::string>()));
    } else {
      EXPECT_EQ(text_of(answer.response.body), c.at("body_text").get<std::string>());
    }
  }
}

TEST(AssetProtocol, SendsStatusLineAndHeadersInOrder) {
  const nlohmann::json doc = zev_test::load_asset_cases();
  const zev_test::FixtureTable site(doc.at("tables").at("site"));
  const zev_test::FixtureTable damaged(doc.at("tables").at("damaged_index"));
  const std::string allow = "zevurir://localhost";

  const auto ok = AssetProtocol(site.assets(), allow).answer(allow + "/style.css").response;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.reason, "OK");
  // A success carries exactly two headers, with Access-Control-Allow-Origin first.
  ASSERT_EQ(ok.headers.size(), 2u);
  EXPECT_EQ(ok.headers[0].name, "Access-Control-Allow-Origin");
  EXPECT_EQ(ok.headers[0].value, allow);
  EXPECT_EQ(ok.headers[1].name, "Content-Type");
  EXPECT_EQ(ok.headers[1].value, "text/css");

  // With the damaged_index table, a request for the bare origin fails with 500, and its two
  // headers come in the opposite order, Content-Type first.
  const auto failed = AssetProtocol(damaged.assets(), allow).answer(allow).response;
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.reason, "Internal Server Error");
  ASSERT_EQ(failed.headers.size(), 2u);
  EXPECT_EQ(failed.headers[0].name, "Content-Type");
  EXPECT_EQ(failed.headers[0].value, "text/plain");
  EXPECT_EQ(failed.headers[1].name, "Access-Control-Allow-Origin");
  EXPECT_EQ(failed.headers[1].value, allow);
}

TEST(AssetProtocol, MakesKeysFromNames) {
  // asset_key adds a leading slash, turns backslashes into slashes, collapses repeated slashes and
  // drops "." segments and a trailing slash. It keeps ".." and "..." as written, so "../a/./b/.."
  // gives "/../a/b/..".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"././/", "/"},
      {"a\\b/c", "/a/b/c"},
      {"a//b\\\\c/", "/a/b/c"},
      {"../a/./b/..", "/../a/b/.."},
      {"...", "/..."},
  };
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(shell::core::asset_key(name), key) << name;
  }
}

TEST(AssetProtocol, ReplacesEachMaximalInvalidUtf8SubsequenceOnce) {
  // r is U+FFFD encoded in UTF-8. A truncated but well-started sequence is replaced once. Bytes
  // that cannot start or continue any valid sequence are replaced one by one: an overlong lead, a
  // surrogate, or a value above U+10FFFF.
  const std::string r = "\xef\xbf\xbd";
  const std::pair<std::string_view, std::string> cases[] = {
      {"caf\xc3\xa9", "caf\xc3\xa9"},            // valid two-byte
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // valid four-byte
      {"a\xe2\x82z", "a" + r + "z"},             // truncated three-byte: one U+FFFD
      {"\xc0\xaf", r + r},                       // overlong lead: each byte alone
      {"\xed\xa0\x80", r + r + r},               // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xe2\x82", r},                           // cut at the end
      {"\xff", r},
  };
  for (const auto& [input, expected] : cases) {
    // The reinterpret_cast views the string's chars as bytes for the span that utf8_lossy takes,
    // without copying them.
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    EXPECT_EQ(shell::core::utf8_lossy({data, input.size()}), expected);
  }
}

}  // namespace
