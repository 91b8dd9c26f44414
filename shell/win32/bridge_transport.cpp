#include "shell/win32/bridge_transport.hpp"

#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

core::Error bridge_error(std::string_view what, HRESULT result) {
  return core::Error{std::string(what) + ": " + describe_hresult(result)};
}

HRESULT on_message(ICoreWebView2& sender, ICoreWebView2WebMessageReceivedEventArgs& args,
                   const core::BridgeHandler& bridge,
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
  const auto answer = bridge(to_utf8(text.view()), page_url);
  if (!answer) return S_OK;
  // The answer goes back through the same page function as on the Linux twin. The call settles
  // in the page that is current when the script runs; a page that has gone meanwhile had its
  // pending calls discarded with it.
  const std::wstring script = to_wide(*answer);
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  return sender.ExecuteScript(script.c_str(), done.get());
}

}  // namespace

core::Result<void> install_bridge_transport(ICoreWebView2& webview, std::string_view script,
                                            core::BridgeHandler bridge,
                                            core::bridge::DiagnosticSink diagnostics) {
  auto added_script =
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [bridge = std::move(bridge), diagnostics = std::move(diagnostics)](
          ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (sender == nullptr || args == nullptr) return E_POINTER;
        return on_message(*sender, *args, bridge, diagnostics);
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

}  // namespace shell::win32
