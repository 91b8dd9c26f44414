#include "shell/core/bridge/script.hpp"

#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge_js.hpp"

namespace shell::core::bridge {
namespace {

constexpr std::string_view key_placeholder = "__ZEVURIR_BRIDGE_KEY__";

void replace_once(std::string& script, std::string_view placeholder, std::string_view value) {
  const std::size_t at = script.find(placeholder);
  if (at != std::string::npos) script.replace(at, placeholder.size(), value);
}

}  // namespace

std::string_view bridge_script_template() noexcept {
  return generated::bridge_js;
}

std::string render_bridge_script(const BridgeKey& key) {
  // A JSON literal in the script. Z85 has no quote or backslash, but the script should not
  // depend on that.
  std::string script(bridge_script_template());
  replace_once(script, key_placeholder, nlohmann::json(std::string(key.text())).dump());
  return script;
}

}  // namespace shell::core::bridge
