// The script bridge on WebKitGTK: the bridge script is a user script of the window's content
// manager, calls arrive as script messages and answers are evaluated in the page, those of one
// main-loop turn together.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/bridge/bridge.hpp"

namespace shell::gtk {

class BridgeTransport {
 public:
  // Adds the bridge script of `services` to `manager` and hands every message posted to it to the
  // bridge of `services`, whose bridge handlers it takes. Call before the view that uses `manager`
  // exists, then attach() the view.
  static core::Result<std::unique_ptr<BridgeTransport>> create(core::WebViewServices& services,
                                                               WebKitUserContentManager* manager);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // The view whose pages post to the manager and receive the answers, and whose committed loads
  // the bridge follows. Held weakly: when the view goes, calls are no longer answered.
  void attach(WebKitWebView* view) noexcept;

 private:
  explicit BridgeTransport(core::WebViewServices& services);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self) noexcept;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_deliver(gpointer self) noexcept;
  void handle(WebKitJavascriptResult* result);
  void deliver();

  core::BridgeHandler m_bridge;
  core::BridgeNotice m_dropped;
  core::BridgeNotice m_top_document_committed;
  WebKitUserContentManager* m_manager = nullptr;  // referenced while connected
  gulong m_handler = 0;
  gpointer m_view = nullptr;  // weak pointer to the WebKitWebView, owned by its window
  gulong m_load_handler = 0;
  core::bridge::AnswerBatch m_answers;
  guint m_delivery = 0;  // the idle source that delivers m_answers
};

}  // namespace shell::gtk
