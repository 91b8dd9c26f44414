// The script bridge on WebKitGTK: the bridge script is a user script of the window's content
// manager, calls arrive as script messages and answers are evaluated in the page.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/bridge/bridge.hpp"

namespace shell::gtk {

class BridgeTransport {
 public:
  // Adds `script` to `manager` and hands every message it posts to `bridge`. Call before the view
  // that uses `manager` exists, then attach() the view.
  static core::Result<std::unique_ptr<BridgeTransport>> create(
      std::string_view script, core::BridgeHandler bridge, WebKitUserContentManager* manager,
      core::bridge::DiagnosticSink diagnostics = core::bridge::write_to_stderr);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // The view whose pages post to the manager and receive the answers. Held weakly: when the
  // view goes, calls are no longer answered.
  void attach(WebKitWebView* view) noexcept;

 private:
  BridgeTransport(core::BridgeHandler bridge, core::bridge::DiagnosticSink diagnostics);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self) noexcept;
  void handle(WebKitJavascriptResult* result);

  core::BridgeHandler m_bridge;
  core::bridge::DiagnosticSink m_diagnostics;
  WebKitUserContentManager* m_manager = nullptr;  // referenced while connected
  gulong m_handler = 0;
  gpointer m_view = nullptr;  // weak pointer to the WebKitWebView, owned by its window
};

}  // namespace shell::gtk
