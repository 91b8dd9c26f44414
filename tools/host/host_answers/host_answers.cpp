// Answers as the Windows host answers its web view, for a browser harness that stands in for
// WebView2: asset requests through the core's request resolution under the WebView2 asset
// origin, and bridge messages through the core's bridge with the application's own permission
// set, modules and a key made from given bytes. It speaks JSON lines:
//
//   host_answers <32 hex digits: the 16 key bytes>
//
// First line out: {"key", "bridge_script", "asset_origin", "start_url"} of the main window.
// Then one line out for each line in:
//   {"request": url}                  -> {"status", "reason", "headers": [[name, value]...],
//                                         "body_hex"}
//   {"message": text, "source": url}  -> {"answer_script": text or null, "diagnostics": [...]}
// A line that is none of these ends the tool with status 2.
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/assets/asset_protocol.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/core/bridge/script.hpp"
#include "src/context.hpp"
#include "src/generated_data.hpp"

namespace {

using shell::core::bridge::BridgeKey;

std::optional<BridgeKey> key_from_hex(std::string_view hex) {
  std::array<std::uint8_t, BridgeKey::random_size> bytes{};
  if (hex.size() != bytes.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    if (std::sscanf(std::string(hex.substr(i * 2, 2)).c_str(), "%2x", &value) != 1) {
      return std::nullopt;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return BridgeKey::from_random_bytes(bytes);
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xf];
  }
  return hex;
}

nlohmann::json response_json(const shell::core::HttpResponse& response) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& header : response.headers) headers.push_back({header.name, header.value});
  return {{"status", response.status},
          {"reason", response.reason},
          {"headers", std::move(headers)},
          {"body_hex", hex_of(response.body)}};
}

void write_line(const nlohmann::json& line) {
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
            << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<BridgeKey> key =
      argc == 2 ? key_from_hex(argv[1]) : std::optional<BridgeKey>{};
  if (!key) {
    std::cerr << "usage: host_answers <32 hex digits>\n";
    return 2;
  }
  namespace core = shell::core;
  const core::Context context = app::build_context(app::embedded_assets());
  const core::WindowConfig& window = context.config.app.windows.front();
  const core::AssetLocation location =
      core::window_asset_location(core::AssetPlatform::webview2, context.config, window);

  // The same pieces the Windows host's asset scheme and bridge plugins make for the window.
  const core::AssetProtocol protocol(*context.assets, core::origin_of(location.start_url));
  core::bridge::ModuleRegistry modules;
  if (!modules.register_builtin_modules() || !modules.initialize_all()) {
    std::cerr << "host_answers: the built-in modules failed to set up\n";
    return 1;
  }
  std::vector<std::string> diagnostics;
  core::bridge::Bridge bridge(
      context.permissions, modules, *key,
      core::bridge::OriginClassifier::for_platform(core::AssetPlatform::webview2,
                                                   location.start_url),
      [&diagnostics](std::string_view line) { diagnostics.emplace_back(line); });

  write_line({{"key", key->text()},
              {"bridge_script", core::bridge::render_bridge_script(*key)},
              {"asset_origin", location.origin},
              {"start_url", location.start_url}});

  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json in = nlohmann::json::parse(line, nullptr, false);
    if (in.is_object() && in.contains("request") && in["request"].is_string()) {
      write_line(response_json(protocol.answer(in["request"].get<std::string>()).response));
    } else if (in.is_object() && in.contains("message") && in["message"].is_string() &&
               in.contains("source") && in["source"].is_string()) {
      const std::string source = in["source"].get<std::string>();
      diagnostics.clear();
      const auto answer =
          bridge.handle(in["message"].get<std::string>(),
                        core::bridge::CallSource{source, window.label, window.label});
      write_line({{"answer_script", answer ? nlohmann::json(core::bridge::answer_script(*answer))
                                           : nlohmann::json(nullptr)},
                  {"diagnostics", diagnostics}});
    } else {
      std::cerr << "host_answers: a line that is neither a request nor a message\n";
      return 2;
    }
  }
  return 0;
}
