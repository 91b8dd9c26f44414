#include <string>

#include <gtest/gtest.h>

#include "shell/core/bridge/message.hpp"

namespace {

using shell::core::bridge::max_message_size;
using shell::core::bridge::parse_message;

TEST(BridgeMessage, ParsesAWellFormedCall) {
  const auto parsed = parse_message(
      R"({"cmd":"plugin:window|set_title","callback":1,"error":2,"payload":{"title":"x"},"key":"k"})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().command, "plugin:window|set_title");
  EXPECT_EQ(parsed.value().callback, 1u);
  EXPECT_EQ(parsed.value().error, 2u);
  EXPECT_EQ(parsed.value().payload["title"], "x");
  EXPECT_EQ(parsed.value().key, "k");

  const auto without_payload =
      parse_message(R"({"cmd":"","callback":9007199254740991,"error":0,"key":""})");
  ASSERT_TRUE(without_payload.ok()) << without_payload.error().message;
  EXPECT_TRUE(without_payload.value().payload.is_null());
}

TEST(BridgeMessage, RejectsMalformedMessagesWithoutQuotingThem) {
  struct Case {
    std::string text;
    std::string diagnostic;
  };
  const std::string secret = "SECRETKEYSECRETKEY00";
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"cmd\":", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {"\"" + secret + "\"", "not a JSON object"},
      {R"({"callback":1,"error":2,"key":")" + secret + "\"}", "\"cmd\" is missing"},
      {R"({"cmd":7,"callback":1,"error":2,"key":")" + secret + "\"}", "\"cmd\" is not a string"},
      {R"({"cmd":"a","error":2,"key":")" + secret + "\"}", "\"callback\" is missing"},
      {R"({"cmd":"a","callback":-1,"error":2,"key":")" + secret + "\"}",
       "\"callback\" is not a call id"},
      {R"({"cmd":"a","callback":1.5,"error":2,"key":")" + secret + "\"}",
       "\"callback\" is not a call id"},
      {R"({"cmd":"a","callback":"1","error":2,"key":")" + secret + "\"}",
       "\"callback\" is not a call id"},
      {R"({"cmd":"a","callback":9007199254740992,"error":2,"key":")" + secret + "\"}",
       "\"callback\" is not a call id"},
      {R"({"cmd":"a","callback":1,"key":")" + secret + "\"}", "\"error\" is missing"},
      {R"({"cmd":"a","callback":3,"error":3,"key":")" + secret + "\"}", "are equal"},
      {R"({"cmd":"a","callback":1,"error":2})", "\"key\" is missing"},
      {R"({"cmd":"a","callback":1,"error":2,"key":null})", "\"key\" is not a string"},
      {R"({"cmd":"a","callback":1,"error":2,"key":"k","payload":)" + std::string(100, '[') +
           std::string(100, ']') + "}",
       "nests deeper"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_message(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().message.find(c.diagnostic), std::string::npos)
        << c.text << " -> " << parsed.error().message;
    EXPECT_EQ(parsed.error().message.find(secret), std::string::npos);
    EXPECT_EQ(parsed.error().message.find('\n'), std::string::npos);
  }
}

TEST(BridgeMessage, DropsHugeMessagesUnread) {
  std::string text = R"({"cmd":"a","callback":1,"error":2,"key":"k","payload":")";
  text += std::string(max_message_size, 'x') + "\"}";
  const auto parsed = parse_message(text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("exceeds the limit"), std::string::npos);

  // Brackets inside strings are text, not nesting.
  const auto bracketed =
      parse_message(R"({"cmd":"[[[[","callback":1,"error":2,"key":"k","payload":")" +
                    std::string(500, '{') + "\"}");
  EXPECT_TRUE(bracketed.ok());
}

}  // namespace
