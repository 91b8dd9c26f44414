#include <string>

#include <gtest/gtest.h>

#include "shell/core/bridge/message.hpp"

namespace {

using namespace shell::core::bridge;

TEST(BridgeMessage, ParsesCallsAndAnnouncements) {
  const auto parsed = parse_message(
      R"({"key":"k","document":"d1","callback":1,"error":2,"cmd":"plugin:window|set_title","payload":{"title":"x"}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().kind, MessageKind::call);
  EXPECT_EQ(parsed.value().command, "plugin:window|set_title");
  EXPECT_EQ(parsed.value().callback, 1u);
  EXPECT_EQ(parsed.value().error, 2u);
  EXPECT_EQ(parsed.value().payload["title"], "x");
  EXPECT_EQ(parsed.value().key, "k");
  EXPECT_EQ(parsed.value().document, "d1");

  const auto without_payload =
      parse_message(R"({"cmd":"","callback":9007199254740991,"error":0,"key":"","document":""})");
  ASSERT_TRUE(without_payload.ok()) << without_payload.error().message;
  EXPECT_TRUE(without_payload.value().payload.is_null());

  const auto announcement = parse_message(R"({"key":"k","document":"d2"})");
  ASSERT_TRUE(announcement.ok()) << announcement.error().message;
  EXPECT_EQ(announcement.value().kind, MessageKind::announcement);
  EXPECT_EQ(announcement.value().document, "d2");
}

TEST(BridgeMessage, RejectsMalformedMessagesWithoutQuotingThem) {
  struct Case {
    std::string text;
    std::string diagnostic;
  };
  const std::string secret = "SECRETKEYSECRETKEY00";
  const std::string keyed = R"("key":")" + secret + R"(","document":"d",)";
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"cmd\":", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {"\"" + secret + "\"", "not a JSON object"},
      {"{" + keyed + R"("callback":1,"error":2})", "\"cmd\" is missing"},
      {"{" + keyed + R"("cmd":7,"callback":1,"error":2})", "\"cmd\" is not a string"},
      {"{" + keyed + R"("cmd":"a","error":2})", "\"callback\" is missing"},
      {"{" + keyed + R"("cmd":"a","callback":-1,"error":2})", "\"callback\" is not a call id"},
      {"{" + keyed + R"("cmd":"a","callback":1.5,"error":2})", "\"callback\" is not a call id"},
      {"{" + keyed + R"("cmd":"a","callback":"1","error":2})", "\"callback\" is not a call id"},
      {"{" + keyed + R"("cmd":"a","callback":9007199254740992,"error":2})",
       "\"callback\" is not a call id"},
      {"{" + keyed + R"("cmd":"a","callback":1})", "\"error\" is missing"},
      {"{" + keyed + R"("cmd":"a","callback":3,"error":3})", "are equal"},
      {R"({"cmd":"a","callback":1,"error":2,"document":"d"})", "\"key\" is missing"},
      {R"({"cmd":"a","callback":1,"error":2,"key":null,"document":"d"})",
       "\"key\" is not a string"},
      {R"({"cmd":"a","callback":1,"error":2,"key":")" + secret + "\"}", "\"document\" is missing"},
      {R"({"key":")" + secret + R"(","document":7})", "\"document\" is not a string"},
      {"{" + keyed + R"("cmd":"a","callback":1,"error":2,"payload":)" + std::string(100, '[') +
           std::string(100, ']') + "}",
       "nests deeper"},
      // Invalid UTF-8 is no text of any script.
      {"{" + keyed + "\"cmd\":\"a\xff\",\"callback\":1,\"error\":2}", "not valid JSON"},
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

TEST(BridgeMessage, DropsHugeAndDeepMessagesUnread) {
  std::string text = R"({"cmd":"a","callback":1,"error":2,"key":"k","document":"d","payload":")";
  text += std::string(max_message_size, 'x') + "\"}";
  const auto parsed = parse_message(text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("exceeds the limit"), std::string::npos);
  EXPECT_EQ(unusable_message_error(text), message_too_large);

  // Exactly at the limits is fine; brackets inside strings are text, not nesting.
  const std::string head = R"({"cmd":"[[[[","callback":1,"error":2,"key":"k","document":"d",)";
  const std::string deepest = head + "\"payload\":" + std::string(max_message_depth - 1, '[') +
                              std::string(max_message_depth - 1, ']') + "}";
  EXPECT_TRUE(parse_message(deepest).ok());
  const std::string deeper = head + "\"payload\":" + std::string(max_message_depth, '[') +
                             std::string(max_message_depth, ']') + "}";
  EXPECT_FALSE(parse_message(deeper).ok());
  EXPECT_EQ(unusable_message_error(deeper), message_too_deep);
  std::string largest = head + "\"payload\":\"\"}";
  largest.insert(largest.size() - 2, max_message_size - largest.size(), '{');
  ASSERT_EQ(largest.size(), max_message_size);
  EXPECT_TRUE(parse_message(largest).ok());
  EXPECT_EQ(unusable_message_error("{\"cmd\":"), message_unreadable);
}

TEST(BridgeMessage, ReadsLoneSurrogateEscapesAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {R"(a\ud800b)", "a" + fffd + "b"},
      {R"(\udc00)", fffd},
      {R"(\uDBFF)", fffd},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a pair stays a pair
      {R"(\ud800\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", fffd + fffd},
      {R"(\ud800\u0041)", fffd + "A"},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash, then plain text
      {R"(\"\ud800)", "\"" + fffd},
  };
  for (const auto& [escaped, text] : cases) {
    const auto parsed =
        parse_message(R"({"key":"k","document":"d","callback":1,"error":2,"cmd":")" + escaped +
                      R"(","payload":[")" + escaped + R"("]})");
    ASSERT_TRUE(parsed.ok()) << escaped << ": " << parsed.error().message;
    EXPECT_EQ(parsed.value().command, text) << escaped;
    EXPECT_EQ(parsed.value().payload[0], text) << escaped;
  }
}

TEST(BridgeMessage, ReadsTheCallAddressFromTheHeadOfAnyText) {
  const std::string head = R"({"key":"k","document":"d","callback":5,"error":6,)";
  struct Case {
    std::string text;
    CallAddress address;
  };
  const CallAddress whole{"k", "d", 5, 6};
  const Case cases[] = {
      {head + R"("cmd":")" + std::string(max_message_size, 'x') + "\"}", whole},
      {head + R"("payload":)" + std::string(1000, '['), whole},
      {head + "\"cmd\":\"a\xff\"}", whole},
      {head + "garbage", whole},
      {R"({"payload":{"key":"k","document":"d","callback":5,"error":6},"key":"x")",
       {"x", {}, {}, {}}},
      {R"({"key":"k","callback":-5,"error":9007199254740992,"document":7})", {"k", {}, {}, {}}},
      {R"({"key":"k","error":6,"cmd":"a","key":"second")", {"k", {}, {}, 6}},
      {R"([{"key":"k","document":"d","callback":5,"error":6}])", {}},
      {R"({"cmd":")" + std::string(call_address_span, 'x') + R"(","key":"k","error":6})", {}},
      {R"("key")", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const CallAddress read = read_call_address(c.text);
    const std::string what = c.text.substr(0, 80);
    EXPECT_EQ(read.key, c.address.key) << what;
    EXPECT_EQ(read.document, c.address.document) << what;
    EXPECT_EQ(read.callback, c.address.callback) << what;
    EXPECT_EQ(read.error, c.address.error) << what;
  }
}

}  // namespace
