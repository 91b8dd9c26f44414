#include "shell/gtk/bridge_transport.hpp"

#include <jsc/jsc.h>

#include <string>
#include <utility>

#include "shell/core/bridge/script.hpp"

namespace shell::gtk {
namespace {

struct GFreeDeleter {
  void operator()(char* text) const noexcept { g_free(text); }
};

}  // namespace

core::Result<std::unique_ptr<BridgeTransport>> BridgeTransport::create(
    std::string_view script, core::BridgeHandler bridge, WebKitUserContentManager* manager,
    core::bridge::DiagnosticSink diagnostics) {
  std::unique_ptr<BridgeTransport> self(
      new BridgeTransport(std::move(bridge), std::move(diagnostics)));

  const std::string handler_name(core::bridge::script_message_handler);
  const std::string signal = "script-message-received::" + handler_name;
  self->m_manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  // Connect before registering, as WebKit recommends, so no message slips through unhandled.
  self->m_handler = g_signal_connect(manager, signal.c_str(),
                                     G_CALLBACK(&BridgeTransport::on_message), self.get());
  if (!webkit_user_content_manager_register_script_message_handler(manager, handler_name.c_str())) {
    return core::Error{"failed to register the bridge's script message handler \"" + handler_name +
                       "\""};
  }

  // Top frame only: the sender's URL comes from the view, which knows only the top frame's, so
  // a frame of another origin must not hold the key. Frames can still post, but without the key
  // their calls are dropped.
  const std::string source(script);
  WebKitUserScript* user_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  return self;
}

BridgeTransport::BridgeTransport(core::BridgeHandler bridge,
                                 core::bridge::DiagnosticSink diagnostics)
    : m_bridge(std::move(bridge)), m_diagnostics(std::move(diagnostics)) {}

void BridgeTransport::attach(WebKitWebView* view) noexcept {
  if (m_view != nullptr) g_object_remove_weak_pointer(G_OBJECT(m_view), &m_view);
  m_view = view;
  if (m_view != nullptr) g_object_add_weak_pointer(G_OBJECT(m_view), &m_view);
}

BridgeTransport::~BridgeTransport() {
  attach(nullptr);
  if (m_manager == nullptr) return;
  if (m_handler != 0) g_signal_handler_disconnect(m_manager, m_handler);
  webkit_user_content_manager_unregister_script_message_handler(
      m_manager, std::string(core::bridge::script_message_handler).c_str());
  g_object_unref(m_manager);
}

void BridgeTransport::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) noexcept {
  try {
    static_cast<BridgeTransport*>(self)->handle(result);
  } catch (...) {
    // A failed allocation or a throwing sink must not unwind into WebKit; the call is dropped.
  }
}

void BridgeTransport::handle(WebKitJavascriptResult* result) {
  if (m_view == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    m_diagnostics("bridge: dropped a script message that is not a string");
    return;
  }
  const std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value));
  // The engine's URL of the page, never one from the message.
  auto* view = WEBKIT_WEB_VIEW(m_view);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string page_url = uri != nullptr ? uri : "";
  const auto answer = m_bridge(text.get(), page_url);
  if (!answer) return;
  webkit_web_view_evaluate_javascript(view, answer->c_str(), static_cast<gssize>(answer->size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
