#include <array>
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

  Bridge make_bridge(const PermissionSet& permissions) {
    return Bridge(permissions, m_modules, m_key,
                  OriginClassifier::for_platform(AssetPlatform::webkit, "zevurir://localhost/"),
                  [this](std::string_view line) { m_lines.emplace_back(line); });
  }

  std::string message(std::string_view command, std::string_view key, json payload = {}) const {
    return json{{"cmd", command},
                {"callback", 11},
                {"error", 12},
                {"key", key},
                {"payload", std::move(payload)}}
        .dump();
  }

  std::string key() const { return std::string(m_key.text()); }

  ModuleRegistry m_modules;
  BridgeKey m_key;
  std::vector<std::string> m_lines;
};

// The answers pages get, word for word, from a local and a remote page.
TEST_F(BridgeFixture, AnswersMatchTheOutcomeTable) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  const std::string local = "zevurir://localhost/";
  const std::string remote = "http://localhost:8000/app/chat/";
  struct Case {
    std::string page;
    std::string command;
    std::string error;  // the page's error text
  };
  const Case cases[] = {
      {local, "plugin:window|internal_toggle_maximize",
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {local, "plugin:window|start_dragging",
       "Command plugin:window|start_dragging not allowed by ACL"},
      {local, "plugin:nope|nothing", "Command plugin:nope|nothing not allowed by ACL"},
      {local, "plugin:window", "Command plugin:window not allowed by ACL"},
      {local, "greet", "Command greet not found"},
      {local, "Plugin:window|close", "Command Plugin:window|close not found"},
      {local, "plugin", "Command plugin not found"},
      {remote, "plugin:window|start_dragging",
       "Command plugin:window|start_dragging not allowed by ACL"},
      {remote, "greet", "Command greet not allowed by ACL"},
      {remote, "say \"h\u00e9\"", "Command say \"h\u00e9\" not allowed by ACL"},
      {local, "plugin:__channel|fetch", "channel data not found"},
      {remote, "plugin:__channel|fetch", "channel data not found"},
  };
  for (const Case& c : cases) {
    const auto answer =
        bridge.handle(message(c.command, key(), {{"id", 5}}), {c.page, "main", "main"});
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_EQ(answer->settlement, Settlement::reject) << c.command;
    EXPECT_EQ(answer->id, 12u);
    // Error values are JSON strings, ASCII only.
    const json value = json::parse(answer->value);
    ASSERT_TRUE(value.is_string()) << answer->value;
    EXPECT_EQ(value.get<std::string>(), c.error);
    for (unsigned char ch : answer->value) EXPECT_LT(ch, 0x80);
    EXPECT_EQ(answer_script(*answer), "window.__zevurir_ipc.settle(12," + answer->value + ");");
  }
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
    const auto answer =
        bridge.handle(message(command, key()), {"zevurir://localhost/", "main", "main"});
    ASSERT_TRUE(answer.has_value()) << command;
    EXPECT_EQ(json::parse(answer->value), error);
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
      EXPECT_FALSE(
          bridge.handle(message(command, call_key), {"zevurir://localhost/", "main", "main"}));
    }
    ASSERT_EQ(m_lines.size(), 3u);
    for (const std::string& line : m_lines) {
      EXPECT_EQ(line, key_mismatch_line);
      EXPECT_EQ(line.find(key()), std::string::npos);
      if (!call_key.empty()) {
        EXPECT_EQ(line.find(call_key), std::string::npos);
      }
    }
  }
}

TEST_F(BridgeFixture, MalformedMessagesGetOneDiagnosticEachAndNoAnswer) {
  const PermissionSet empty;
  Bridge bridge = make_bridge(empty);
  const std::string texts[] = {
      "not json " + key(),
      "[\"" + key() + "\"]",
      json{{"cmd", "greet"}, {"error", 2}, {"key", key()}}.dump(),
      json{{"cmd", "greet"}, {"callback", 1}, {"error", 2}, {"key", 5}}.dump(),
      message("greet", key(), std::string(max_message_size, 'x')),
  };
  for (const std::string& text : texts) {
    m_lines.clear();
    EXPECT_FALSE(bridge.handle(text, {"zevurir://localhost/", "main", "main"}).has_value());
    ASSERT_EQ(m_lines.size(), 1u) << text.substr(0, 80);
    EXPECT_TRUE(m_lines[0].starts_with("bridge: dropped a malformed message: ")) << m_lines[0];
    EXPECT_EQ(m_lines[0].find(key()), std::string::npos);
  }
  // The bridge carries on after them.
  EXPECT_TRUE(bridge.handle(message("greet", key()), {"zevurir://localhost/", "main", "main"}));
}

TEST_F(BridgeFixture, ScriptCarriesThisRunsKeyOnce) {
  const std::string script = render_bridge_script(m_key);
  EXPECT_EQ(bridge_script_template().find(key()), std::string::npos);
  EXPECT_NE(bridge_script_template().find("__ZEVURIR_BRIDGE_KEY__"), std::string::npos);
  EXPECT_EQ(script.find("__ZEVURIR_BRIDGE_KEY__"), std::string::npos);
  const std::string literal = "const key = \"" + key() + "\";";
  ASSERT_NE(script.find(literal), std::string::npos);
  EXPECT_EQ(script.find(key()), script.rfind(key()));
}

}  // namespace
