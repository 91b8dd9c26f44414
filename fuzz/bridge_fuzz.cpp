// The bridge from posted text to answer: reading the head, the access decision, dispatch and,
// for a command that runs, the payload. Nothing may crash, no command may run (nothing ever
// resolves), every answer must be one of the fixed messages (for a message the host cannot read,
// the fixed rejection) and no diagnostic line may carry the key.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge.hpp"

namespace {

using namespace shell::core::bridge;

struct World {
  World() : key(make_key()) {
    if (!modules.register_builtin_modules()) std::abort();
    modules.initialize_all();
    const Grant local_main{ExecutionContext::local, "", {"main"}, {}, std::nullopt};
    granted.allowed_commands["plugin:window|set_title"] = {local_main};
    granted.allowed_commands["plugin:window|fly"] = {local_main};
    granted.allowed_commands["greet"] = {
        {ExecutionContext::remote, "http://localhost:8000/*", {"m*"}, {"*"}, 1}};
    granted.denied_commands["plugin:window|close"] = {local_main};
    granted.app_manifest = true;
  }
  static BridgeKey make_key() {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 3);
    return BridgeKey::from_random_bytes(bytes);
  }

  BridgeKey key;
  ModuleRegistry modules;
  PermissionSet empty;
  PermissionSet granted;
};

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void check_line(std::string_view line, std::string_view key) {
  const bool known = line == key_mismatch_line ||
                     line.starts_with("bridge: dropped a malformed message: ") ||
                     line.starts_with("bridge: answered a malformed message: ");
  if (!known || line.find(key) != std::string_view::npos ||
      line.find('\n') != std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string key(world.key.text());

  // Half the inputs are whole messages; the other half are command texts sent with the right
  // key, so the decision itself gets explored.
  std::string text;
  if ((selector & 1) != 0) {
    text = std::string(input);
  } else {
    nlohmann::json message{{"cmd", std::string(input)},
                           {"callback", 1},
                           {"error", 2},
                           {"key", key},
                           {"document", "d"},
                           {"url", "http://localhost:8000/app/"}};
    text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  const PermissionSet& permissions = (selector & 2) != 0 ? world.granted : world.empty;
  const char* page = (selector & 4) != 0 ? "zevurir://localhost/" : "http://localhost:8000/app/";

  const SenderAddress sender =
      (selector & 8) != 0 ? SenderAddress::document : SenderAddress::engine;
  Bridge bridge(
      permissions, world.modules, world.key,
      OriginClassifier::for_platform(shell::core::AssetPlatform::webkit, "zevurir://localhost/"),
      sender, [&key](std::string_view line) { check_line(line, key); });
  const auto answer = bridge.handle(text, {page, "main", "main"});
  if (!answer) return 0;

  if (answer->settlement != Settlement::reject) std::abort();
  const CallHead head = read_call_head(text);
  if (answer->id != head.address.error || head.address.key != key) std::abort();
  if (answer->value == json_text(std::string(message_unreadable))) return 0;
  if (!head.call) std::abort();
  const std::string& command = head.call->command;
  const CommandText split = classify_command(command);
  const std::string name(split.name);
  const std::string allowed[] = {
      json_text("Command " + command + " not allowed by ACL"),
      json_text("Command " + name + " not found"),
      json_text("Command " + name + " not implemented"),
      json_text(std::string(channel_not_found)),
      json_text(std::string(message_too_large)),
      json_text(std::string(message_too_deep)),
  };
  for (const std::string& value : allowed) {
    if (answer->value == value) return 0;
  }
  std::abort();
}
