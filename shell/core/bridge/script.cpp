#include "shell/core/bridge/script.hpp"

#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge_js.hpp"
#include "shell/core/bridge/message.hpp"

namespace shell::core::bridge {
namespace {

constexpr std::string_view key_placeholder = "__ZEVURIR_BRIDGE_KEY__";
constexpr std::string_view limits_placeholder = "__ZEVURIR_BRIDGE_LIMITS__";

void replace_once(std::string& script, std::string_view placeholder, std::string_view value) {
  const std::size_t at = script.find(placeholder);
  if (at != std::string::npos) script.replace(at, placeholder.size(), value);
}

}  // namespace

std::string_view bridge_script_template() noexcept {
  return generated::bridge_js;
}

std::string render_bridge_script(const BridgeKey& key) {
  // Both are JSON literals in the script. Z85 has no quote or backslash, but the script should
  // not depend on that.
  const std::string key_literal = nlohmann::json(std::string(key.text())).dump();
  const std::string limits = nlohmann::json{
      {"maxBytes", max_message_size},
      {"maxDepth", max_message_depth},
      {"tooLarge", message_too_large},
      {"tooDeep",
       message_too_deep}}.dump();
  std::string script(bridge_script_template());
  replace_once(script, limits_placeholder, limits);
  replace_once(script, key_placeholder, key_literal);
  return script;
}

}  // namespace shell::core::bridge
