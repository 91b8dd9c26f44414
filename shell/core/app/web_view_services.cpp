/*
 * Builds one window's services from the application and the engine kind. The asset protocol, the
 * bridge and the process-end rule are held by shared pointers captured in the handlers, so every
 * copy of a handler shares one instance, which lives as long as any handler holding it. Values the
 * handlers need later (the application address, the product name, the window label) are captured
 * by value.
 */
#include "shell/core/app/web_view_services.hpp"

#include <memory>
#include <utility>

#include "shell/core/app/runner.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/core/offline/unreachable_page.hpp"

namespace shell::core {

Result<WebViewServices> web_view_services(const App& app, const WindowConfig& window,
                                          AssetPlatform platform) {
  const Context& context = app.context();
  // Fails before anything is built when the context has no asset table.
  if (!context.assets) return Error{"the application context holds no asset table"};
  AssetLocation location = window_asset_location(platform, context.config, window);

  auto protocol = std::make_shared<const AssetProtocol>(*context.assets, location.start_origin);
  // WebView2 names the sending document of every message; WebKit's script messages do not.
  const auto sender = platform == AssetPlatform::webkit ? bridge::SenderAddress::document
                                                        : bridge::SenderAddress::engine;
  // A new bridge for each call, so windows share the application's permissions, modules and key
  // but not the bridge itself.
  auto bridge = std::make_shared<bridge::Bridge>(
      context.permissions, app.modules(), app.bridge_key(),
      bridge::OriginClassifier::for_platform(platform, location.start_url), sender);
  // A build without an application address leaves the crash page for the start address.
  std::string crashed =
      crash_page(context.package_info.name,
                 context.web_app_url.empty() ? location.start_url : context.web_app_url);
  return WebViewServices{
      .asset_origin = std::move(location.origin),
      .start_url = std::move(location.start_url),
      .assets = [protocol](std::string_view url) { return protocol->answer(url).response; },
      .bridge_script = app.bridge_script(),
      // The window has one web view, which carries the window's label.
      .bridge =
          [bridge, label = window.label](std::string_view message, std::string_view page_url) {
            return bridge->handle(message, {page_url, label, label});
          },
      .bridge_dropped = [bridge](std::string_view line) { bridge->report_dropped(line); },
      .unreachable = [app_url = context.web_app_url, product = context.package_info.name](
                         std::string_view url) -> std::optional<std::string> {
        // Addresses the check rejects give nothing, which leaves the engine's own error page.
        if (!shows_unreachable_page(app_url, url)) return std::nullopt;
        return unreachable_page(product, url);
      },
      .process_ended =
          [rule = std::make_shared<ProcessEndRule>()](ProcessEnd end, PageShown shown) {
            return rule->decide(end, shown, ProcessEndRule::Clock::now());
          },
      .crash_page = std::move(crashed),
  };
}

}  // namespace shell::core
