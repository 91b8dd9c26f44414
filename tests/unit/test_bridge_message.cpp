/*
 * Tests reading a bridge call message. read_call_head takes the key, document, optional URL,
 * callback and error ids and command from the top level of a JSON object. read_payload separately
 * parses the payload within size and depth limits. A failed head still returns through address
 * whatever key, document and ids it had read. Its problem text names the fault without quoting the
 * message. The head reader reads no further than it needs, so a broken or oversized payload after
 * the head fields cannot spoil them.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/core/bridge/message.hpp"

namespace {

using namespace shell::core::bridge;
using nlohmann::json;

// url is optional, while key and document are required but may be empty. The callback
// 9007199254740991, which is 2^53 - 1, is accepted; the failure table refuses one more.
TEST(BridgeMessage, ReadsTheHeadOfACall) {
  const auto head = read_call_head(
      R"({"key":"k","document":"d1","url":"http://h/p","callback":1,"error":2,"cmd":"plugin:window|set_title","payload":{"title":"x"}})");
  ASSERT_TRUE(head.call) << head.problem;
  EXPECT_EQ(head.address.key, "k");
  EXPECT_EQ(head.call->document, "d1");
  EXPECT_EQ(head.call->url, "http://h/p");
  EXPECT_EQ(head.call->command, "plugin:window|set_title");
  EXPECT_EQ(head.call->callback, 1u);
  EXPECT_EQ(head.call->error, 2u);

  // Any order, no address and no payload; fields nested below the top level are not the head's.
  const auto other = read_call_head(
      R"({"cmd":"","x":{"cmd":"no","key":"no"},"callback":9007199254740991,"error":0,"key":"","document":""})");
  ASSERT_TRUE(other.call) << other.problem;
  EXPECT_EQ(other.call->command, "");
  EXPECT_EQ(other.address.key, "");
  EXPECT_FALSE(other.call->url);
}

// Once the head is known nothing more is read: a payload that is huge, deep or broken leaves the
// head whole.
TEST(BridgeMessage, StopsOnceTheHeadIsKnown) {
  // The text ends just after '"payload":', so what follows is only payload. The cases are a run of
  // 2^21 brackets, an oversized string, a syntax error and an invalid byte.
  const std::string head =
      R"({"key":"k","document":"d","url":"u","callback":5,"error":6,"cmd":"c","payload":)";
  const std::string payloads[] = {
      std::string(1 << 21, '['),
      "\"" + std::string(1 << 21, 'x') + "\"}",
      "[1,}",
      "\"a\xff\"}",
  };
  for (const std::string& payload : payloads) {
    const auto read = read_call_head(head + payload);
    ASSERT_TRUE(read.call) << read.problem;
    EXPECT_EQ(read.call->command, "c");
  }
}

// Each row must fail, and its address shows which head fields had been read. A missing or wrongly
// typed field names itself in the problem. A type fault does not stop the reading, as the cmd rows
// still keep callback and error. A syntax fault such as invalid UTF-8 stops it, keeping only
// earlier fields. An invalid callback or error id leaves that id empty. The two ids must differ,
// and equal ids still appear in the address. Fields nested in the payload never count.
TEST(BridgeMessage, SaysWhyAHeadIsNotWholeWithoutQuotingIt) {
  struct Case {
    std::string text;
    std::string problem;
    CallAddress address;  // what could still be read
  };
  // No problem may contain this key text or a newline, so a problem never carries the key and
  // stays on one line.
  const std::string secret = "SECRETKEYSECRETKEY00";
  const std::string keyed = R"("key":")" + secret + R"(","document":"d",)";
  const CallAddress keyed_only{secret, "d", {}, {}};
  const Case cases[] = {
      {"", "not valid JSON", {}},
      {"{\"cmd\":", "not valid JSON", {}},
      {"[1,2]", "not a JSON object", {}},
      {"\"" + secret + "\"", "not a JSON object", {}},
      {"{" + keyed + R"("callback":1,"error":2})", "\"cmd\" is missing", {secret, "d", 1, 2}},
      {"{" + keyed + R"("cmd":7,"callback":1,"error":2})",
       "\"cmd\" is not a string",
       {secret, "d", 1, 2}},
      {"{" + keyed + R"("cmd":["a"],"callback":1,"error":2})",
       "\"cmd\" is not a string",
       {secret, "d", 1, 2}},
      {"{" + keyed + R"("url":{},"cmd":"a","callback":1,"error":2})",
       "\"url\" is not a string",
       {secret, "d", 1, 2}},
      {"{" + keyed + R"("cmd":"a","error":2})", "\"callback\" is missing", {secret, "d", {}, 2}},
      {"{" + keyed + R"("cmd":"a","callback":-1,"error":2})",
       "\"callback\" is not a call id",
       {secret, "d", {}, 2}},
      {"{" + keyed + R"("cmd":"a","callback":1.5,"error":2})",
       "\"callback\" is not a call id",
       {secret, "d", {}, 2}},
      {"{" + keyed + R"("cmd":"a","callback":"1","error":2})",
       "\"callback\" is not a call id",
       {secret, "d", {}, 2}},
      {"{" + keyed + R"("cmd":"a","callback":9007199254740992,"error":2})",
       "\"callback\" is not a call id",
       {secret, "d", {}, 2}},
      {"{" + keyed + R"("cmd":"a","callback":1})", "\"error\" is missing", {secret, "d", 1, {}}},
      {"{" + keyed + R"("cmd":"a","callback":3,"error":3})", "are equal", {secret, "d", 3, 3}},
      {R"({"cmd":"a","callback":1,"error":2,"document":"d"})",
       "\"key\" is missing",
       {{}, "d", 1, 2}},
      {R"({"cmd":"a","callback":1,"error":2,"key":null,"document":"d"})",
       "\"key\" is not a string",
       {{}, "d", 1, 2}},
      {R"({"cmd":"a","callback":1,"error":2,"key":")" + secret + "\"}",
       "\"document\" is missing",
       {secret, {}, 1, 2}},
      {R"({"key":")" + secret + R"(","document":7})",
       "\"document\" is not a string",
       {secret, {}, {}, {}}},
      // Invalid UTF-8 is no text of any script; what came before it is still read.
      {"{" + keyed + "\"error\":2,\"cmd\":\"a\xff\",\"callback\":1}",
       "not valid JSON",
       {secret, "d", {}, 2}},
      // The first value of a field counts.
      {"{" + keyed + R"("error":2,"cmd":"a","key":"second")",
       "not valid JSON",
       {secret, "d", {}, 2}},
      {"{" + keyed + R"("payload":{"cmd":"a","callback":1,"error":2}})", "\"cmd\" is missing",
       keyed_only},
      // Fields after the payload still count.
      {R"({"payload":[{"key":"no"}],"key":")" + secret + R"(","error":2})",
       "\"document\" is missing",
       {secret, {}, {}, 2}},
  };
  for (const Case& c : cases) {
    // Failure output shows only the first 80 characters, since some rows are megabytes long.
    const std::string what = c.text.substr(0, 80);
    const auto head = read_call_head(c.text);
    ASSERT_FALSE(head.call) << what;
    EXPECT_NE(head.problem.find(c.problem), std::string::npos) << what << " -> " << head.problem;
    EXPECT_EQ(head.problem.find(secret), std::string::npos);
    EXPECT_EQ(head.problem.find('\n'), std::string::npos);
    EXPECT_EQ(head.address.key, c.address.key) << what;
    EXPECT_EQ(head.address.document, c.address.document) << what;
    EXPECT_EQ(head.address.callback, c.address.callback) << what;
    EXPECT_EQ(head.address.error, c.address.error) << what;
  }
}

// read_payload returns null JSON when there is no payload field. A message of exactly
// max_message_size bytes passes, and one more byte gives message_too_large. max_message_depth - 1
// nested arrays pass while max_message_depth fail, so the enclosing object counts as one level.
// The '[[[[' command is a string and adds no depth.
TEST(BridgeMessage, ReadsAPayloadOnlyWithinTheLimits) {
  const std::string head = R"({"cmd":"[[[[","callback":1,"error":2,"key":"k","document":"d",)";
  EXPECT_EQ(read_payload(head + R"("payload":{"a":[1]}})").value(), json({{"a", {1}}}));
  EXPECT_TRUE(read_payload(R"({"cmd":"a"})").value().is_null());

  // Exactly at the limits is fine; brackets inside strings are text, not nesting.
  const std::string deepest = head + "\"payload\":" + std::string(max_message_depth - 1, '[') +
                              std::string(max_message_depth - 1, ']') + "}";
  EXPECT_TRUE(read_payload(deepest).ok());
  const std::string deeper = head + "\"payload\":" + std::string(max_message_depth, '[') +
                             std::string(max_message_depth, ']') + "}";
  EXPECT_EQ(read_payload(deeper).error().message, message_too_deep);
  std::string largest = head + "\"payload\":\"\"}";
  // Padding goes in front of the payload's closing quote, two characters from the end, so the
  // braces are string text and the message stays valid JSON at exactly the limit.
  largest.insert(largest.size() - 2, max_message_size - largest.size(), '{');
  ASSERT_EQ(largest.size(), max_message_size);
  EXPECT_TRUE(read_payload(largest).ok());
  EXPECT_EQ(read_payload(largest + " ").error().message, message_too_large);
  EXPECT_EQ(read_payload(head + "\"payload\":[1,}").error().message, message_unreadable);
  EXPECT_EQ(read_payload("[1]").error().message, message_unreadable);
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
    const std::string message = R"({"key":"k","document":"d","callback":1,"error":2,"cmd":")" +
                                escaped + R"(","payload":[")" + escaped + R"("]})";
    const auto head = read_call_head(message);
    ASSERT_TRUE(head.call) << escaped << ": " << head.problem;
    EXPECT_EQ(head.call->command, text) << escaped;
    const auto payload = read_payload(message);
    ASSERT_TRUE(payload.ok()) << escaped << ": " << payload.error().message;
    EXPECT_EQ(payload.value()[0], text) << escaped;
  }
}

}  // namespace
