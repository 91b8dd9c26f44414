// The script bridge on WebKitGTK: the bridge script is a user script of the window's content
// manager, calls arrive as script messages and answers are evaluated in the page, a script at a
// time (see bridge::AnswerQueue).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/gtk/gobject.hpp"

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

  // The view whose pages post to the manager and receive the answers. Held weakly: when the view
  // goes, calls are no longer answered.
  void attach(WebKitWebView* view) noexcept;

  // How long an answer script may take before the next goes anyway: a script whose completion
  // never comes must not hold back every later answer.
  static constexpr guint completion_timeout_ms = 2000;

 private:
  explicit BridgeTransport(core::WebViewServices& services);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self) noexcept;
  static gboolean on_deliver(gpointer self) noexcept;
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
  static gboolean on_timeout(gpointer self) noexcept;
  void handle(WebKitJavascriptResult* result);
  void deliver();
  void delivered(std::uint64_t sequence);

  core::BridgeHandler m_bridge;
  core::BridgeNotice m_dropped;
  GObjectPtr<WebKitUserContentManager> m_manager;
  gulong m_handler = 0;
  gpointer m_view = nullptr;  // weak pointer to the WebKitWebView, owned by its window
  core::bridge::AnswerQueue m_answers;
  guint m_delivery = 0;  // the idle source that starts a delivery
  guint m_timeout = 0;   // the source that stops waiting for the script on its way
  // Cancelled when the transport goes, so a late completion touches nothing of it.
  GObjectPtr<GCancellable> m_cancellable;
};

}  // namespace shell::gtk
