/*
 * Tests z85_encode, BridgeKey and constant_time_equal. z85_encode turns byte runs whose length is
 * a multiple of four into text over an 85-character alphabet. A BridgeKey made from sixteen bytes
 * must have as its text exactly their encoding, and matches must accept only that text.
 */
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "shell/core/bridge/key.hpp"

namespace {

using shell::core::bridge::BridgeKey;
using shell::core::bridge::constant_time_equal;
using shell::core::bridge::z85_encode;

constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85, EncodesPublishedVectorAndLimits) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto encoded = z85_encode(c.bytes);
    ASSERT_TRUE(encoded.ok()) << c.text;
    EXPECT_EQ(encoded.value(), c.text);
  }
}

// Five bytes is not a multiple of four, so encoding fails, and the error message must say so.
TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
  const auto encoded = z85_encode(bytes);
  ASSERT_FALSE(encoded.ok());
  EXPECT_NE(encoded.error().message.find("multiple of four"), std::string::npos);
}

// Sixteen bytes encode as four five-character groups, giving twenty characters. Flipping one bit
// of the last byte must change the text.
TEST(BridgeKey, IsTwentyZ85CharactersOfItsBytes) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 200);
  const BridgeKey key = BridgeKey::from_random_bytes(bytes);
  EXPECT_EQ(key.text().size(), 20u);
  for (char c : key.text()) EXPECT_NE(z85_alphabet.find(c), std::string_view::npos) << c;
  EXPECT_EQ(key.text(), z85_encode(bytes).value());

  bytes[15] ^= 1;
  EXPECT_NE(BridgeKey::from_random_bytes(bytes).text(), key.text());
}

TEST(BridgeKey, MatchesOnlyItsExactText) {
  std::array<std::uint8_t, 16> bytes{};
  bytes.fill(0x5A);
  const BridgeKey key = BridgeKey::from_random_bytes(bytes);
  const std::string text(key.text());
  EXPECT_TRUE(key.matches(text));
  // Near misses of the key text: too short, too long, one character changed, and the right length
  // made of another character.
  const std::string others[] = {
      "",
      text.substr(0, 19),
      text + "x",
      "x" + text.substr(1),
      text.substr(0, 19) + "?",
      std::string(20, '0'),
  };
  for (const std::string& other : others) EXPECT_FALSE(key.matches(other)) << other;
  // A matching prefix is not enough: a trailing NUL makes the lengths differ. Two empty texts
  // compare equal.
  EXPECT_FALSE(constant_time_equal("abc", std::string_view("abc\0", 4)));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
