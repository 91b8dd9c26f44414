#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge.hpp"
#include "shell/core/bridge/script.hpp"

namespace {

using namespace shell::core::bridge;
using nlohmann::json;
using shell::core::AssetPlatform;

const std::string local_page = "zevurir://localhost/";
const std::string remote_page = "http://localhost:8000/app/chat/";

class BridgeFixture : public ::testing::Test {
 protected:
  BridgeFixture() : m_key(make_key()) {
    EXPECT_TRUE(m_modules.register_builtin_modules().ok());
    m_modules.initialize_all();
  }

  static BridgeKey make_key() {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    return BridgeKey::from_random_bytes(bytes);
  }

  // Each line comes long after the last, so none is held back (see DiagnosticThrottle).
  Bridge make_bridge(const PermissionSet& permissions,
                     SenderAddress sender = SenderAddress::engine) {
    return Bridge(
        permissions, m_modules, m_key,
        OriginClassifier::for_platform(AssetPlatform::webkit, local_page), sender,
        [this](std::string_view line) { m_lines.emplace_back(line); },
        [this] { return m_now += std::chrono::hours(1); });
  }

  // A call as the bridge script writes it: key, document, address and ids first, the payload
  // last.
  std::string message(std::string_view command, std::string_view key, json payload = {},
                      std::string_view document = "doc-1",
                      std::string_view url = remote_page) const {
    return R"({"key":)" + json(key).dump() + R"(,"document":)" + json(document).dump() +
           R"(,"url":)" + json(url).dump() + R"(,"callback":11,"error":12,"cmd":)" +
           json(command).dump() + R"(,"payload":)" + payload.dump() + "}";
  }

  std::string key() const { return std::string(m_key.text()); }

  // The error text of a rejected answer; fails the test for anything else.
  static std::string error_of(const std::optional<Answer>& answer) {
    if (!answer || answer->settlement != Settlement::reject || answer->id != 12u) {
      ADD_FAILURE() << "not a rejection of error id 12";
      return {};
    }
    return json::parse(answer->value).get<std::string>();
  }

  ModuleRegistry m_modules;
  BridgeKey m_key;
  std::vector<std::string> m_lines;
  std::chrono::steady_clock::time_point m_now{};
};

// The answers pages get, word for word, from a local and a remote page.
TEST_F(BridgeFixture, AnswersMatchTheOutcomeTable) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  struct Case {
    std::string page;
    std::string command;
    std::string error;  // the page's error text
  };
  const Case cases[] = {
      {local_page, "plugin:window|internal_toggle_maximize",
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {local_page, "plugin:window|start_dragging",
       "Command plugin:window|start_dragging not allowed by ACL"},
      {local_page, "plugin:nope|nothing", "Command plugin:nope|nothing not allowed by ACL"},
      {local_page, "plugin:window", "Command plugin:window not allowed by ACL"},
      {local_page, "greet", "Command greet not found"},
      {local_page, "Plugin:window|close", "Command Plugin:window|close not found"},
      {local_page, "plugin", "Command plugin not found"},
      {remote_page, "plugin:window|start_dragging",
       "Command plugin:window|start_dragging not allowed by ACL"},
      {remote_page, "greet", "Command greet not allowed by ACL"},
      {remote_page, "say \"h\u00e9\"", "Command say \"h\u00e9\" not allowed by ACL"},
      {local_page, "plugin:__channel|fetch", "channel data not found"},
      {remote_page, "plugin:__channel|fetch", "channel data not found"},
  };
  for (const Case& c : cases) {
    const auto answer =
        bridge.handle(message(c.command, key(), {{"id", 5}}), {c.page, "main", "main"});
    EXPECT_EQ(error_of(answer), c.error) << c.command;
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->document, "doc-1");
    // Error values are JSON strings, ASCII only.
    for (unsigned char ch : answer->value) EXPECT_LT(ch, 0x80);
    EXPECT_EQ(answer_script(*answer),
              "window.__zevurir_ipc.settle(\"doc-1\",[12," + answer->value + "]);");
  }
  // A lone surrogate from the page's command text comes back as U+FFFD.
  const std::string lone =
      R"({"key":")" + key() + R"(","document":"d","callback":11,"error":12,"cmd":"a\ud800b"})";
  EXPECT_EQ(error_of(bridge.handle(lone, {remote_page, "main", "main"})),
            "Command a\xEF\xBF\xBD"
            "b not allowed by ACL");
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(BridgeFixture, GrantedModuleCommandsDispatchToTheirModule) {
  PermissionSet granted;
  const Grant local_main{ExecutionContext::local, "", {"main"}, {}, std::nullopt};
  for (const char* command :
       {"plugin:window|set_title", "plugin:window|fly", "plugin:tray|new", "plugin:window"}) {
    granted.allowed_commands[command] = {local_main};
  }
  Bridge bridge = make_bridge(granted);
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:window|set_title", "Command set_title not implemented"},
      {"plugin:window|fly", "Command fly not implemented"},
      {"plugin:tray|new", "Command new not found"},  // never registered
      {"plugin:window", "Command  not found"},
  };
  for (const auto& [command, error] : cases) {
    EXPECT_EQ(error_of(bridge.handle(message(command, key()), {local_page, "main", "main"})),
              error);
  }
}

TEST_F(BridgeFixture, WrongKeyGetsNoAnswerAndOneLineWithoutAnyKey) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  std::string wrong = key();
  wrong[19] = wrong[19] == '0' ? '1' : '0';
  const std::string earlier_run = "HelloWorldHelloWorld";
  for (const std::string& call_key : {wrong, earlier_run, std::string()}) {
    m_lines.clear();
    for (const char* command : {"plugin:window|close", "greet", "plugin:__channel|fetch"}) {
      EXPECT_FALSE(bridge.handle(message(command, call_key), {local_page, "main", "main"}));
    }
    // Messages with the wrong key that the host could not read whole are dropped the same way.
    EXPECT_FALSE(bridge.handle(message("greet", call_key, std::string(max_message_size, 'x')),
                               {local_page, "main", "main"}));
    EXPECT_FALSE(bridge.handle(json{{"key", call_key}, {"document", "d"}}.dump(),
                               {local_page, "main", "main"}));
    ASSERT_EQ(m_lines.size(), 5u);
    for (const std::string& line : m_lines) {
      EXPECT_EQ(line, key_mismatch_line);
      EXPECT_EQ(line.find(key()), std::string::npos);
      if (!call_key.empty()) {
        EXPECT_EQ(line.find(call_key), std::string::npos);
      }
    }
  }
}

// A message with the key whose head the host cannot read whole is answered with an error
// whenever its error id can be read; the bridge script writes the ids before anything the page
// controls.
TEST_F(BridgeFixture, KeyedMessagesTheHostCannotReadAreStillAnswered) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  const std::string head =
      R"({"key":")" + key() + R"(","document":"doc-9","callback":11,"error":12,"cmd":)";
  const std::string texts[] = {
      head + "\"a\xff\"}",
      head + "\"a\"",
      head + "7}",
      head + R"(["a"]})",
  };
  for (const std::string& text : texts) {
    m_lines.clear();
    const auto answer = bridge.handle(text, {remote_page, "main", "main"});
    EXPECT_EQ(error_of(answer), message_unreadable) << text;
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->document, "doc-9");
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_TRUE(m_lines[0].starts_with("bridge: answered a malformed message: ")) << m_lines[0];
    EXPECT_EQ(m_lines[0].find(key()), std::string::npos);
  }
}

// The decision reads the command and the sender alone: a call whatever its size or depth gets
// the table's words, and nothing on standard error. Only a command that runs has its payload
// read, and only then do the limits show.
TEST_F(BridgeFixture, OverLimitCallsGetTheTablesWordsUnlessTheCommandRuns) {
  const std::string huge_payload(max_message_size + 1, 'x');
  // Nested arrays: the message's own object is one more level.
  const auto nested = [](std::size_t levels) {
    json value = json::array();
    for (std::size_t i = 1; i < levels; ++i) value = json::array({value});
    return value;
  };
  const json deep = nested(max_message_depth);
  const json fits = nested(max_message_depth - 1);
  const std::string huge_command = "greet" + std::string(2 * max_message_size, 'y');
  struct Case {
    std::string what;
    std::string command;
    json payload;
    std::string page;
    std::string error;
  };
  const Case cases[] = {
      {"1 MiB + 1 payload, module command", "plugin:window|set_title", huge_payload, local_page,
       "Command plugin:window|set_title not allowed by ACL"},
      {"1 MiB + 1 payload, local application command", "greet", huge_payload, local_page,
       "Command greet not found"},
      {"1 MiB + 1 payload, remote application command", "greet", huge_payload, remote_page,
       "Command greet not allowed by ACL"},
      {"65 levels, module command", "plugin:window|set_title", deep, remote_page,
       "Command plugin:window|set_title not allowed by ACL"},
      {"65 levels, local application command", "greet", deep, local_page,
       "Command greet not found"},
      {"2 MiB command",
       huge_command,
       {},
       remote_page,
       "Command " + huge_command + " not allowed by ACL"},
      {"2 MiB command, local",
       huge_command,
       {},
       local_page,
       "Command " + huge_command + " not found"},
  };
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  for (const Case& c : cases) {
    EXPECT_EQ(
        error_of(bridge.handle(message(c.command, key(), c.payload), {c.page, "main", "main"})),
        c.error)
        << c.what;
  }
  EXPECT_TRUE(m_lines.empty());

  // A granted command runs, so its payload must be readable.
  PermissionSet granted;
  granted.allowed_commands["plugin:window|set_title"] = {
      {ExecutionContext::local, "", {"main"}, {}, std::nullopt}};
  Bridge runs = make_bridge(granted);
  const auto run = [&](const json& payload) {
    return error_of(runs.handle(message("plugin:window|set_title", key(), payload),
                                {local_page, "main", "main"}));
  };
  EXPECT_EQ(run(huge_payload), message_too_large);
  EXPECT_EQ(run(deep), message_too_deep);
  EXPECT_EQ(run(fits), "Command set_title not implemented");
  const std::string broken = R"({"key":")" + key() +
                             R"(","document":"d","url":"zevurir://localhost/","callback":11,)"
                             R"("error":12,)"
                             R"("cmd":"plugin:window|set_title","payload":[1,})";
  EXPECT_EQ(error_of(runs.handle(broken, {local_page, "main", "main"})), message_unreadable);
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(BridgeFixture, MessagesWithoutKeyOrIdsGetOneDiagnosticEachAndNoAnswer) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  const std::string texts[] = {
      "not json " + key(),
      "[\"" + key() + "\"]",
      json{{"cmd", "greet"}, {"error", 2}, {"key", 5}, {"document", "d"}}.dump(),
      json{{"key", key()}, {"document", "d"}, {"cmd", "greet"}, {"callback", 1}}.dump(),
      std::string(max_message_size + 1, '['),
  };
  for (const std::string& text : texts) {
    m_lines.clear();
    EXPECT_FALSE(bridge.handle(text, {local_page, "main", "main"}).has_value());
    ASSERT_EQ(m_lines.size(), 1u) << text.substr(0, 80);
    EXPECT_TRUE(m_lines[0].starts_with("bridge: dropped a malformed message: ")) << m_lines[0];
    EXPECT_EQ(m_lines[0].find(key()), std::string::npos);
  }
  // The bridge carries on after them.
  EXPECT_TRUE(bridge.handle(message("greet", key()), {local_page, "main", "main"}));
}

// Where the engine cannot say which document posted a message, the call is decided with the
// address its own document wrote into it, whatever the view shows meanwhile.
TEST_F(BridgeFixture, DecidesWithTheSendingDocumentsAddressWhenTheEngineNamesNoSender) {
  PermissionSet permissions;
  permissions.allowed_commands["greet"] = {
      {ExecutionContext::remote, "http://localhost:8000/app/admin/*", {"main"}, {}, std::nullopt}};
  Bridge bridge = make_bridge(permissions, SenderAddress::document);
  const std::string admin = "http://localhost:8000/app/admin/x";
  const auto call = [&](std::string_view command, std::string_view url) {
    return error_of(bridge.handle(message(command, key(), {}, "d", url), {"", "main", "main"}));
  };
  EXPECT_EQ(call("greet", remote_page), "Command greet not allowed by ACL");
  EXPECT_EQ(call("greet", admin), "Command greet not found");  // permitted; no handler takes it
  EXPECT_EQ(call("greet", local_page), "Command greet not found");
  EXPECT_EQ(call("plugin:window|close", local_page),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_TRUE(m_lines.empty());

  // Without an address there is nothing to decide with.
  const std::string without =
      R"({"key":")" + key() + R"(","document":"d","callback":11,"error":12,"cmd":"greet"})";
  EXPECT_EQ(error_of(bridge.handle(without, {remote_page, "main", "main"})), message_unreadable);
  ASSERT_EQ(m_lines.size(), 1u);
  EXPECT_EQ(m_lines[0], "bridge: answered a malformed message: field \"url\" is missing");

  // An engine that names the sender decides with the engine's address, not the message's.
  Bridge engine = make_bridge(permissions);
  EXPECT_EQ(error_of(engine.handle(message("greet", key(), {}, "d", admin),
                                   {remote_page, "main", "main"})),
            "Command greet not allowed by ACL");
}

TEST(AnswerScript, SettlesEachDocumentsAnswersInOneList) {
  const Answer answers[] = {{Settlement::reject, 2, "\"no\"", "d1"},
                            {Settlement::resolve, 3, "{\"a\":[1]}", "d1"},
                            {Settlement::reject, 8, "\"x\"", "d\"2\u00e9"},
                            {Settlement::reject, 10, "\"y\"", "d1"}};
  EXPECT_EQ(answer_script(answers),
            "window.__zevurir_ipc.settle(\"d1\",[2,\"no\",3,{\"a\":[1]}]);"
            "window.__zevurir_ipc.settle(\"d\\\"2\\u00e9\",[8,\"x\"]);"
            "window.__zevurir_ipc.settle(\"d1\",[10,\"y\"]);");
  EXPECT_EQ(answer_script(std::span<const Answer>()), "");
}

// One script on its way at a time, each within the caps, and a late or repeated report about a
// script changes nothing.
TEST(AnswerQueue, DeliversCappedScriptsOneAtATime) {
  AnswerQueue queue;
  EXPECT_TRUE(queue.idle());
  EXPECT_FALSE(queue.next());
  const auto answer = [](std::uint64_t id, std::size_t size = 1) {
    return Answer{Settlement::reject, id, "\"" + std::string(size, 'v') + "\"", "d"};
  };
  EXPECT_TRUE(queue.add(answer(1)));
  EXPECT_FALSE(queue.add(answer(2)));
  auto first = queue.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->script, "window.__zevurir_ipc.settle(\"d\",[1,\"v\",2,\"v\"]);");
  EXPECT_FALSE(queue.add(answer(3))) << "a script is on its way";
  EXPECT_FALSE(queue.next()) << "only one on its way";
  EXPECT_FALSE(queue.delivered(first->sequence + 1));
  EXPECT_TRUE(queue.on_its_way());
  EXPECT_TRUE(queue.delivered(first->sequence));
  EXPECT_FALSE(queue.delivered(first->sequence)) << "reported twice";
  auto second = queue.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->script, "window.__zevurir_ipc.settle(\"d\",[3,\"v\"]);");
  EXPECT_FALSE(queue.delivered(first->sequence)) << "a late report of the first";
  EXPECT_FALSE(queue.delivered(second->sequence));
  EXPECT_TRUE(queue.idle());

  // A burst goes out in scripts of at most max_answers answers ...
  for (std::uint64_t id = 0; id < AnswerQueue::max_answers * 2 + 1; ++id) queue.add(answer(id));
  std::vector<std::size_t> counts;
  for (auto next = queue.next(); next; next = queue.next()) {
    counts.push_back(
        static_cast<std::size_t>(std::count(next->script->begin(), next->script->end(), ',') / 2));
    queue.delivered(next->sequence);
  }
  EXPECT_EQ(counts,
            (std::vector<std::size_t>{AnswerQueue::max_answers, AnswerQueue::max_answers, 1}));
  // ... and of at most max_bytes, but always at least one answer, however large.
  const std::size_t large = AnswerQueue::max_bytes / 2;
  for (std::uint64_t id = 0; id < 3; ++id) queue.add(answer(id, large));
  queue.add(answer(9, AnswerQueue::max_bytes * 2));
  std::vector<std::size_t> sizes;
  for (auto next = queue.next(); next; next = queue.next()) {
    sizes.push_back(next->script->size() / large);
    queue.delivered(next->sequence);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1, 4}));
}

// A script the engine refused goes again before any later one, so its calls still settle; after
// max_attempts refusals it is given up and the later answers go on.
TEST(AnswerQueue, ARefusedScriptGoesAgainFirst) {
  AnswerQueue queue;
  const auto answer = [](std::uint64_t id) { return Answer{Settlement::resolve, id, "null", "d"}; };
  queue.add(answer(1));
  auto first = queue.next();
  ASSERT_TRUE(first);
  queue.add(answer(2));
  EXPECT_FALSE(queue.failed(first->sequence + 1)) << "a report about another script";
  EXPECT_TRUE(queue.failed(first->sequence));
  EXPECT_FALSE(queue.failed(first->sequence)) << "reported twice";
  std::vector<std::string> given{*first->script};
  for (int attempt = 2; attempt <= AnswerQueue::max_attempts; ++attempt) {
    auto again = queue.next();
    ASSERT_TRUE(again);
    EXPECT_GT(again->sequence, first->sequence);
    given.push_back(*again->script);
    EXPECT_TRUE(queue.failed(again->sequence)) << "answer 2 still waits";
  }
  EXPECT_EQ(given, std::vector<std::string>(AnswerQueue::max_attempts, *first->script));
  auto later = queue.next();
  ASSERT_TRUE(later);
  EXPECT_EQ(*later->script, "window.__zevurir_ipc.settle(\"d\",[2,null]);");
  EXPECT_FALSE(queue.delivered(later->sequence));
  EXPECT_TRUE(queue.idle());

  // Refused once, then run: nothing is given again.
  queue.add(answer(5));
  auto once = queue.next();
  ASSERT_TRUE(once);
  EXPECT_TRUE(queue.failed(once->sequence));
  EXPECT_FALSE(queue.idle());
  auto retried = queue.next();
  ASSERT_TRUE(retried);
  EXPECT_EQ(*retried->script, *once->script);
  EXPECT_FALSE(queue.delivered(retried->sequence));
  EXPECT_TRUE(queue.idle());
  EXPECT_FALSE(queue.next());
}

TEST(DiagnosticThrottle, TenLinesABurstThenOneSummaryASecond) {
  using namespace std::chrono_literals;
  std::vector<std::string> lines;
  auto now = std::chrono::steady_clock::time_point{} + 100h;
  {
    DiagnosticThrottle throttle([&](std::string_view line) { lines.emplace_back(line); },
                                [&] { return now; });
    int sent = 0;
    const auto report = [&](int count, std::chrono::milliseconds step) {
      for (int i = 0; i < count; ++i) {
        throttle.report("message " + std::to_string(sent++));
        now += step;
      }
    };
    report(1000, 1ms);  // a flood, one message a millisecond
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(lines[i], "message " + std::to_string(i));
    // The first summary comes a second after the burst's last written line, then one a second.
    report(2500, 1ms);
    ASSERT_EQ(lines.size(), 13u);
    for (std::size_t i = 10; i < 13; ++i) EXPECT_EQ(lines[i], DiagnosticThrottle::summary(1000));
    // A quiet second ends the burst: what was left out is told, then a new burst begins.
    now += 1s;
    report(12, 1ms);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[13], DiagnosticThrottle::summary(490));
    EXPECT_EQ(lines[14], "message 3500");
    EXPECT_EQ(lines[23], "message 3509");
  }
  // Nothing left out goes untold.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[24], DiagnosticThrottle::summary(2));
}

TEST_F(BridgeFixture, ScriptCarriesThisRunsKeyOnce) {
  const std::string script = render_bridge_script(m_key);
  EXPECT_EQ(bridge_script_template().find(key()), std::string::npos);
  EXPECT_NE(bridge_script_template().find("__ZEVURIR_BRIDGE_KEY__"), std::string::npos);
  EXPECT_EQ(script.find("__ZEVURIR_BRIDGE_KEY__"), std::string::npos);
  const std::string literal = "const key = \"" + key() + "\";";
  ASSERT_NE(script.find(literal), std::string::npos);
  EXPECT_EQ(script.find(key()), script.rfind(key()));
  // The script returns in any frame but the top one before it touches the key.
  EXPECT_LT(script.find("if (window !== window.top) return;"), script.find(literal));
}

}  // namespace
