#include <array>
#include <chrono>
#include <optional>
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
    EXPECT_TRUE(m_modules.initialize_all().ok());
  }

  static BridgeKey make_key() {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    return BridgeKey::from_random_bytes(bytes);
  }

  // Each line comes long after the last, so none is held back (see DiagnosticThrottle).
  Bridge make_bridge(const PermissionSet& permissions) {
    return Bridge(
        permissions, m_modules, m_key,
        OriginClassifier::for_platform(AssetPlatform::webkit, local_page),
        [this](std::string_view line) { m_lines.emplace_back(line); },
        [this] { return m_now += std::chrono::hours(1); });
  }

  // A call as the bridge script writes it: key, document and ids first.
  std::string message(std::string_view command, std::string_view key, json payload = {},
                      std::string_view document = "doc-1") const {
    return R"({"key":)" + json(key).dump() + R"(,"document":)" + json(document).dump() +
           R"(,"callback":11,"error":12,"cmd":)" + json(command).dump() + R"(,"payload":)" +
           payload.dump() + "}";
  }
  std::string announcement(std::string_view document) const {
    return json{{"key", key()}, {"document", document}}.dump();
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
      {"plugin:window|fly", "Command fly not found"},
      {"plugin:tray|new", "Command new not found"},  // described, never registered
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
    // Unreadable messages and announcements with the wrong key are dropped the same way.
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

// A message with the key that the host cannot read whole is answered with an error whenever its
// error id can be read; the bridge script writes the ids before anything the page controls.
TEST_F(BridgeFixture, KeyedMessagesTheHostCannotReadAreStillAnswered) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  const std::string head =
      R"({"key":")" + key() + R"(","document":"doc-9","callback":11,"error":12,"cmd":)";
  const std::pair<std::string, std::string_view> cases[] = {
      {head + "\"" + std::string(max_message_size, '"') + "\"}", message_too_large},
      {head + R"("a","payload":)" + std::string(100, '[') + std::string(100, ']') + "}",
       message_too_deep},
      {head + "\"a\xff\"}", message_unreadable},
      {head + "\"a\"", message_unreadable},
  };
  for (const auto& [text, error] : cases) {
    m_lines.clear();
    const auto answer = bridge.handle(text, {remote_page, "main", "main"});
    EXPECT_EQ(error_of(answer), error);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->document, "doc-9");
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_TRUE(m_lines[0].starts_with("bridge: answered a malformed message: ")) << m_lines[0];
    EXPECT_EQ(m_lines[0].find(key()), std::string::npos);
  }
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

// Where the engine cannot say which document posted a message, only the announced top document's
// calls are decided: with the address it was committed at, or the view's current address while
// that keeps its origin.
TEST_F(BridgeFixture, FollowsTheTopDocumentWhenTheEngineCannotTellTheSender) {
  PermissionSet permissions;
  permissions.allowed_commands["greet"] = {
      {ExecutionContext::remote, "http://localhost:8000/app/admin/*", {"main"}, {}, std::nullopt}};
  Bridge bridge = make_bridge(permissions);
  bridge.follow_top_document();
  const std::string admin = "http://localhost:8000/app/admin/x";
  const auto call = [&](std::string_view document, std::string_view current) {
    return bridge.handle(message("greet", key(), {}, document), {current, "main", "main"});
  };
  const std::string refused = "Command greet not allowed by ACL";
  const std::string granted = "Command greet not found";  // permitted; no handler takes it

  EXPECT_FALSE(bridge.handle(announcement("A"), {remote_page, "main", "main"}));
  EXPECT_FALSE(call("A", remote_page)) << "announced before any commit";
  bridge.top_document_committed(remote_page);
  EXPECT_FALSE(call("A", remote_page)) << "not announced since the commit";
  EXPECT_FALSE(bridge.handle(announcement("A"), {remote_page, "main", "main"}));
  EXPECT_FALSE(bridge.handle(announcement("B"), {remote_page, "main", "main"}));
  EXPECT_EQ(error_of(call("A", remote_page)), refused);
  EXPECT_FALSE(call("B", remote_page)) << "only the first announcement counts";
  // A same-document navigation keeps the origin: the current address decides.
  EXPECT_EQ(error_of(call("A", admin)), granted);
  // Another load has started: the document is still the committed one, and so is its address.
  EXPECT_EQ(error_of(call("A", "http://127.0.0.1:8000/app/admin/x")), refused);
  EXPECT_EQ(error_of(call("A", local_page)), refused);

  m_lines.clear();
  bridge.top_document_committed(admin);
  EXPECT_FALSE(call("A", admin)) << "a call of a document that is gone";
  EXPECT_FALSE(bridge.handle("{\"key\":\"" + key() + "\",\"document\":\"A\",\"error\":12,",
                             {admin, "main", "main"}));
  EXPECT_EQ(m_lines, std::vector<std::string>(2, std::string(stale_document_line)));
  EXPECT_FALSE(bridge.handle(announcement("C"), {admin, "main", "main"}));
  EXPECT_EQ(error_of(call("C", admin)), granted);
}

TEST(AnswerBatch, SettlesEachDocumentsAnswersOfOneTurnInOneList) {
  AnswerBatch batch;
  EXPECT_EQ(batch.take_script(), "");
  EXPECT_TRUE(batch.add({Settlement::reject, 2, "\"no\"", "d1"}));
  EXPECT_FALSE(batch.add({Settlement::resolve, 3, "{\"a\":[1]}", "d1"}));
  EXPECT_FALSE(batch.add({Settlement::reject, 8, "\"x\"", "d\"2\u00e9"}));
  EXPECT_FALSE(batch.add({Settlement::reject, 10, "\"y\"", "d1"}));
  EXPECT_EQ(batch.take_script(),
            "window.__zevurir_ipc.settle(\"d1\",[2,\"no\",3,{\"a\":[1]}]);"
            "window.__zevurir_ipc.settle(\"d\\\"2\\u00e9\",[8,\"x\"]);"
            "window.__zevurir_ipc.settle(\"d1\",[10,\"y\"]);");
  EXPECT_EQ(batch.take_script(), "");
  EXPECT_TRUE(batch.add({Settlement::reject, 4, "\"z\"", "d1"}));
  batch.discard();
  EXPECT_TRUE(batch.add({Settlement::reject, 6, "\"w\"", "d1"}));
  EXPECT_EQ(batch.take_script(), "window.__zevurir_ipc.settle(\"d1\",[6,\"w\"]);");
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

TEST_F(BridgeFixture, ScriptCarriesThisRunsKeyOnceAndTheHostsLimits) {
  const std::string script = render_bridge_script(m_key);
  EXPECT_EQ(bridge_script_template().find(key()), std::string::npos);
  for (std::string_view placeholder : {"__ZEVURIR_BRIDGE_KEY__", "__ZEVURIR_BRIDGE_LIMITS__"}) {
    EXPECT_NE(bridge_script_template().find(placeholder), std::string::npos);
    EXPECT_EQ(script.find(placeholder), std::string::npos);
  }
  const std::string literal = "const key = \"" + key() + "\";";
  ASSERT_NE(script.find(literal), std::string::npos);
  EXPECT_EQ(script.find(key()), script.rfind(key()));
  const json limits{{"maxBytes", max_message_size},
                    {"maxDepth", max_message_depth},
                    {"tooLarge", message_too_large},
                    {"tooDeep", message_too_deep}};
  EXPECT_NE(script.find("const limits = " + limits.dump() + ";"), std::string::npos);
  // The script returns in any frame but the top one before it touches the key.
  EXPECT_LT(script.find("if (window !== window.top) return;"), script.find(literal));
}

}  // namespace
