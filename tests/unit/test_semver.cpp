/*
 * Tests the version parser and printer. Valid texts must parse into major, minor and patch numbers
 * plus pre-release and build identifiers, and print back unchanged. Invalid texts must fail with a
 * message saying what is wrong and at which zero-based byte offset. Ordering must follow
 * precedence, with build metadata ignored. The version() helper turns a text into a Version for
 * the ordering tests.
 */
#include "shell/core/config/semver.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::core {

// Lets GoogleTest print a Version as text in failure messages. GoogleTest finds it by
// argument-dependent lookup because it sits in the Version's namespace.
void PrintTo(const Version& version, std::ostream* out) {
  *out << to_string(version);
}

namespace {

struct ValidCase {
  std::string_view text;
  Version expected;
};

TEST(Semver, ParsesValidTextsAndPrintsThemBack) {
  constexpr std::uint64_t max = UINT64_MAX;
  // Pre-release identifiers mix text and numbers. Build identifiers stay text, so "001" keeps its
  // zeros. The last case puts UINT64_MAX in every numeric place.
  const std::vector<ValidCase> cases = {
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"1.2.3", {1, 2, 3, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", 1u}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {0u, 3u, 7u}, {}}},
      {"1.0.0-x.7.z.92", {1, 0, 0, {"x", 7u, "z", 92u}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      // Only purely numeric identifiers are numbers; these keep their zeros as text.
      {"1.0.0-0A.00a", {1, 0, 0, {"0A", "00a"}, {}}},
      {"1.0.0-alpha+001", {1, 0, 0, {"alpha"}, {"001"}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
      {"18446744073709551615.18446744073709551615.18446744073709551615-18446744073709551615",
       {max, max, max, {max}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_version(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), c.expected);
    // Printing must give back the very text that was parsed.
    EXPECT_EQ(to_string(parsed.value()), c.text);
  }
}

TEST(Semver, RejectsInvalidTextsSayingWhatAndWhere) {
  // Messages are matched as substrings, and offsets count bytes from zero: in "1.2.3-a b" the
  // space is byte 7. A non-ASCII letter is reported by its first byte, 0xc3 at offset 6.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "the text is empty"},
      {"v1.2.3", "a leading \"v\" is not allowed"},
      {"V1.2.3", "a leading \"V\" is not allowed"},
      {" 1.2.3", "whitespace at offset 0"},
      {"1.2.3\n", "whitespace at offset 5"},
      {"1.2.3-a b", "whitespace at offset 7"},
      {"01.2.3", "major version has a leading zero"},
      {"1.02.3", "minor version has a leading zero"},
      {"1.2.03", "patch version has a leading zero"},
      {"1", "minor version is missing"},
      {"1.2", "patch version is missing"},
      {"1.2-beta", "patch version is missing"},
      {"1.", "minor version is missing"},
      {"1..3", "minor version is empty"},
      {".1.2", "major version is empty"},
      {"1.x.3", "unexpected character 'x' at offset 2 in minor version"},
      {"1a.2.3", "unexpected character 'a' at offset 1 in major version"},
      {"1.2.3.4", "unexpected character '.' at offset 5 after the patch version"},
      {"1.2.3beta", "unexpected character 'b' at offset 5 after the patch version"},
      {"18446744073709551616.0.0", "major version does not fit in 64 bits"},
      {"0.0.99999999999999999999", "patch version does not fit in 64 bits"},
      {"1.2.3-", "pre-release identifier 1 is empty"},
      {"1.2.3-+b", "pre-release identifier 1 is empty"},
      {"1.2.3-a..b", "pre-release identifier 2 is empty"},
      {"1.2.3-a.", "pre-release identifier 2 is empty"},
      {"1.2.3-01", "pre-release identifier \"01\" has a leading zero"},
      {"1.2.3-a.007", "pre-release identifier \"007\" has a leading zero"},
      {"1.2.3-18446744073709551616",
       "pre-release identifier \"18446744073709551616\" does "
       "not fit in 64 bits"},
      {"1.2.3-a_b", "invalid character '_' at offset 7 in pre-release identifier 1"},
      {"1.2.3-\xc3\xa9", "invalid character byte 0xc3 at offset 6 in pre-release identifier 1"},
      {"1.2.3+", "build metadata identifier 1 is empty"},
      {"1.2.3+a..b", "build metadata identifier 2 is empty"},
      {"1.2.3+a+b", "invalid character '+' at offset 7 in build metadata identifier 1"},
      {"1.2.3-a+b.c!", "invalid character '!' at offset 11 in build metadata identifier 2"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_version(text);
    ASSERT_FALSE(parsed.ok());
    // Only the stated part must appear, since the full message also quotes the text, as the next
    // test shows.
    EXPECT_NE(parsed.error().message.find(why), std::string::npos) << parsed.error().message;
  }
}

TEST(Semver, ErrorQuotesTheWholeTextSafely) {
  const auto leading_zero = parse_version("01.2.3");
  ASSERT_FALSE(leading_zero.ok());
  EXPECT_EQ(leading_zero.error().message,
            "invalid version \"01.2.3\": major version has a leading zero");

  // Control characters and quotes must not reach a terminal raw.
  const auto control = parse_version("1.2.3-\x1b\"");
  ASSERT_FALSE(control.ok());
  // The escape byte is quoted as \x1b and the double quote as \", so the message carries the whole
  // text with neither byte raw.
  EXPECT_EQ(control.error().message,
            "invalid version \"1.2.3-\\x1b\\\"\": invalid character byte 0x1b at offset 6 in "
            "pre-release identifier 1");
}

// Records a failure for a text that does not parse and returns a default Version, so the
// comparisons can go on.
Version version(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : Version{};
}

// Reduces an ordering to -1, 0 or 1, so it can be compared with the ordering of two indices.
int sign(std::weak_ordering order) {
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

TEST(Semver, PrecedenceFollowsTheOrderingRules) {
  // Strictly ascending; every pair is compared, not only neighbours, so a rule that holds
  // locally but breaks transitivity still fails.
  const std::vector<std::string_view> ascending = {
      "0.0.0",
      "0.9.9",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",  // numerically, not as text
      "1.0.0-RC",  // ASCII order: upper case before lower case
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(std::string(ascending[i]) + " vs " + std::string(ascending[j]));
      // The 19 texts give 361 comparisons. Each text is also compared with itself, and those
      // comparisons must come out equal.
      EXPECT_EQ(sign(version(ascending[i]) <=> version(ascending[j])), sign(i <=> j));
    }
  }
}

TEST(Semver, BuildMetadataTakesNoPartInPrecedence) {
  const Version a = version("1.0.0-alpha+001");
  const Version b = version("1.0.0-alpha+exp.sha.5114f85");
  // The two are equal in precedence, where build metadata is ignored, yet unequal under ==, which
  // does compare it.
  EXPECT_TRUE((a <=> b) == 0);
  EXPECT_NE(a, b);  // equivalent, yet not the same version text
  EXPECT_LT(version("1.0.0-alpha+999"), version("1.0.0"));
  // The patch number decides before build metadata, so 1.0.1+0 ranks above 1.0.0+999.
  EXPECT_GT(version("1.0.1+0"), version("1.0.0+999"));
}

}  // namespace
}  // namespace shell::core
