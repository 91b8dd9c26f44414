#include "shell/core/bridge/script.hpp"

#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge_js.hpp"

namespace shell::core::bridge {
namespace {

constexpr std::string_view key_placeholder = "__ZEVURIR_BRIDGE_KEY__";

}  // namespace

std::string_view bridge_script_template() noexcept {
  return generated::bridge_js;
}

std::string render_bridge_script(const BridgeKey& key) {
  const std::string_view source = bridge_script_template();
  const std::size_t at = source.find(key_placeholder);
  if (at == std::string_view::npos) return {};  // the build checks that the placeholder exists
  // The key is a JSON string literal in the script; Z85 has no quote or backslash, but the
  // script should not depend on that.
  const std::string literal = nlohmann::json(std::string(key.text())).dump();
  std::string script;
  script.reserve(source.size() + literal.size());
  script.append(source.substr(0, at));
  script.append(literal);
  script.append(source.substr(at + key_placeholder.size()));
  return script;
}

}  // namespace shell::core::bridge
