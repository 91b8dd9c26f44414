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
    core::WebViewServices& services, WebKitUserContentManager* manager) {
  std::unique_ptr<BridgeTransport> self(new BridgeTransport(services));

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

  // Top frame only: the sender's address comes from the view, which knows only the top frame's,
  // so no other frame may hold the key. Frames can still post, but without the key their calls
  // are dropped.
  const std::string script(services.bridge_script);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  return self;
}

BridgeTransport::BridgeTransport(core::WebViewServices& services)
    : m_bridge(std::move(services.bridge)),
      m_dropped(std::move(services.bridge_dropped)),
      m_top_document_committed(std::move(services.top_document_committed)) {}

void BridgeTransport::attach(WebKitWebView* view) noexcept {
  if (m_view != nullptr) {
    g_signal_handler_disconnect(m_view, m_load_handler);
    g_object_remove_weak_pointer(G_OBJECT(m_view), &m_view);
  }
  m_view = view;
  if (m_view != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(m_view), &m_view);
    m_load_handler = g_signal_connect(m_view, "load-changed",
                                      G_CALLBACK(&BridgeTransport::on_load_changed), this);
  }
}

BridgeTransport::~BridgeTransport() {
  attach(nullptr);
  if (m_delivery != 0) g_source_remove(m_delivery);
  if (m_manager == nullptr) return;
  if (m_handler != 0) g_signal_handler_disconnect(m_manager, m_handler);
  webkit_user_content_manager_unregister_script_message_handler(
      m_manager, std::string(core::bridge::script_message_handler).c_str());
  g_object_unref(m_manager);
}

void BridgeTransport::on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                                      gpointer self) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* transport = static_cast<BridgeTransport*>(self);
  // Answers still waiting are for documents that are gone; the new one must not get them, even
  // where it has no bridge script of ours to ignore them.
  transport->m_answers.discard();
  if (!transport->m_top_document_committed) return;
  try {
    const char* uri = webkit_web_view_get_uri(view);
    transport->m_top_document_committed(uri != nullptr ? uri : "");
  } catch (...) {
    // Without memory for the address the old document stays the announced one; its calls keep
    // being decided with its own address, and the new document's are dropped.
  }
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
    m_dropped("bridge: dropped a script message that is not a string");
    return;
  }
  const std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value));
  // The engine's URL of the page, never one from the message.
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view));
  const std::string page_url = uri != nullptr ? uri : "";
  auto answer = m_bridge(text.get(), page_url);
  if (!answer) return;
  // Delivered once the loop has taken every message that is already waiting; at the default
  // priority, so a steady stream of messages cannot hold the answers back.
  if (m_answers.add(std::move(*answer))) {
    m_delivery = g_idle_add_full(G_PRIORITY_DEFAULT, &BridgeTransport::on_deliver, this, nullptr);
  }
}

gboolean BridgeTransport::on_deliver(gpointer self) noexcept {
  auto* transport = static_cast<BridgeTransport*>(self);
  transport->m_delivery = 0;
  try {
    transport->deliver();
  } catch (...) {
    // Without memory for the script these answers are lost; later ones are delivered again.
  }
  return G_SOURCE_REMOVE;
}

void BridgeTransport::deliver() {
  const std::string script = m_answers.take_script();
  if (m_view == nullptr || script.empty()) return;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace shell::gtk
