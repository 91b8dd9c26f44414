#include "shell/win32/bridge_transport.hpp"

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/bridge/access.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

core::Error bridge_error(std::string_view what, HRESULT result) {
  return core::Error{std::string(what) + ": " + describe_hresult(result)};
}

HRESULT on_message(ICoreWebView2& sender, ICoreWebView2WebMessageReceivedEventArgs& args,
                   core::bridge::Bridge& bridge, const BridgeLabels& labels,
                   const core::bridge::DiagnosticSink& diagnostics) {
  // The page's address as the runtime knows it: a page cannot choose what lands here.
  CoTaskString source;
  if (HRESULT got = args.get_Source(source.put()); FAILED(got)) return got;
  CoTaskString text;
  if (FAILED(args.TryGetWebMessageAsString(text.put()))) {
    diagnostics(non_string_message_line);
    return S_OK;
  }
  const std::string page_url = to_utf8(source.view());
  const auto answer = bridge.handle(
      to_utf8(text.view()), core::bridge::CallSource{page_url, labels.window, labels.webview});
  if (!answer) return S_OK;
  // The answer goes back through the same page function as on the Linux twin. The call settles
  // in the page that is current when the script runs; a page that has gone meanwhile had its
  // pending calls discarded with it.
  const std::wstring script = to_wide(core::bridge::answer_script(*answer));
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  return sender.ExecuteScript(script.c_str(), done.get());
}

}  // namespace

core::Result<void> install_bridge_transport(ICoreWebView2& webview, std::string_view script,
                                            std::shared_ptr<core::bridge::Bridge> bridge,
                                            BridgeLabels labels,
                                            core::bridge::DiagnosticSink diagnostics) {
  auto added_script =
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [bridge, labels = std::move(labels), diagnostics = std::move(diagnostics)](
          ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (sender == nullptr || args == nullptr) return E_POINTER;
        return on_message(*sender, *args, *bridge, labels, diagnostics);
      });
  if (!added_script || !handler) return core::Error{"out of memory"};

  const std::wstring wide_script = to_wide(script);
  if (HRESULT added =
          webview.AddScriptToExecuteOnDocumentCreated(wide_script.c_str(), added_script.get());
      FAILED(added)) {
    return bridge_error("failed to add the bridge script", added);
  }
  EventRegistrationToken token{};
  if (HRESULT added = webview.add_WebMessageReceived(handler.get(), &token); FAILED(added)) {
    return bridge_error("failed to receive bridge calls", added);
  }
  return {};
}

WebViewPlugin bridge_plugin() {
  return [](core::App& app, const core::WindowConfig& config, ICoreWebView2Environment&,
            ICoreWebView2& webview) -> core::Result<void> {
    auto origins = core::bridge::OriginClassifier::for_platform(
        core::AssetPlatform::webview2, start_url(app.context().config, config));
    auto bridge = std::make_shared<core::bridge::Bridge>(app.context().permissions, app.modules(),
                                                         app.bridge_key(), std::move(origins));
    // The window has one web view, which carries the window's label.
    return install_bridge_transport(webview, app.bridge_script(), std::move(bridge),
                                    BridgeLabels{config.label, config.label});
  };
}

}  // namespace shell::win32
