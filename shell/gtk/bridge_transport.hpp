// The script bridge on WebKitGTK: the bridge script is a user script of the window's content
// manager, calls arrive as script messages and answers are evaluated in the page, those of one
// main-loop turn together.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/core/app/builder.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/core/config/config.hpp"

namespace shell::gtk {

class BridgeTransport {
 public:
  // Adds the bridge script to `manager` and listens for its messages. Call before the view that
  // uses `manager` exists, then attach() the view. The window and its one web view share the
  // window's label.
  static core::Result<std::unique_ptr<BridgeTransport>> create(
      const core::App& app, const core::Config& config, const core::WindowConfig& window,
      WebKitUserContentManager* manager,
      core::bridge::DiagnosticSink diagnostics = core::bridge::write_to_stderr);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // The view whose pages post to the manager and receive the answers. Held weakly: when the
  // view goes, calls are no longer answered.
  void attach(WebKitWebView* view) noexcept;

 private:
  BridgeTransport(std::unique_ptr<core::bridge::Bridge> bridge, std::string label);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self) noexcept;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_deliver(gpointer self) noexcept;
  void handle(WebKitJavascriptResult* result);
  void deliver();

  std::unique_ptr<core::bridge::Bridge> m_bridge;
  std::string m_label;
  WebKitUserContentManager* m_manager = nullptr;  // referenced while connected
  gulong m_handler = 0;
  gpointer m_view = nullptr;  // weak pointer to the WebKitWebView, owned by its window
  gulong m_load_handler = 0;
  core::bridge::AnswerBatch m_answers;
  guint m_delivery = 0;  // the idle source that delivers m_answers
};

// The window's start address on the Linux twin's asset origin (or the front end's address).
std::string webkit_start_url(const core::Config& config, const core::WindowConfig& window);

}  // namespace shell::gtk
