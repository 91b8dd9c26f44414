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

// What a completion needs: the transport, unless it has gone meanwhile, and which script ran.
struct Evaluation {
  BridgeTransport* transport;
  GObjectPtr<GCancellable> cancellable;
  std::uint64_t sequence;
};

}  // namespace

core::Result<std::unique_ptr<BridgeTransport>> BridgeTransport::create(
    core::WebViewServices& services, WebKitUserContentManager* manager) {
  std::unique_ptr<BridgeTransport> self(new BridgeTransport(services));

  const std::string handler_name(core::bridge::script_message_handler);
  const std::string signal = "script-message-received::" + handler_name;
  self->m_manager = ref_object(manager);
  // Connect before registering, as WebKit recommends, so no message slips through unhandled.
  self->m_handler = g_signal_connect(manager, signal.c_str(),
                                     G_CALLBACK(&BridgeTransport::on_message), self.get());
  if (!webkit_user_content_manager_register_script_message_handler(manager, handler_name.c_str())) {
    return core::Error{"failed to register the bridge's script message handler \"" + handler_name +
                       "\""};
  }

  // Top frame only: no other frame may hold the key. Frames can still post, but without the key
  // their calls are dropped.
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
      m_cancellable(g_cancellable_new()) {}

void BridgeTransport::attach(WebKitWebView* view) noexcept {
  if (m_view != nullptr) g_object_remove_weak_pointer(G_OBJECT(m_view), &m_view);
  m_view = view;
  if (m_view != nullptr) g_object_add_weak_pointer(G_OBJECT(m_view), &m_view);
}

BridgeTransport::~BridgeTransport() {
  attach(nullptr);
  g_cancellable_cancel(m_cancellable.get());
  if (m_delivery != 0) g_source_remove(m_delivery);
  if (m_timeout != 0) g_source_remove(m_timeout);
  if (!m_manager) return;
  if (m_handler != 0) g_signal_handler_disconnect(m_manager.get(), m_handler);
  webkit_user_content_manager_unregister_script_message_handler(
      m_manager.get(), std::string(core::bridge::script_message_handler).c_str());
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
  // WebKit's script messages name no sender: the bridge takes the address the sending
  // document's own script wrote.
  auto answer = m_bridge(text.get(), "");
  if (!answer) return;
  // Started once the loop has taken every message that is already waiting; at the default
  // priority, so a steady stream of messages cannot hold the answers back.
  if (m_answers.add(*answer)) {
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
  if (m_view == nullptr) return;
  auto delivery = m_answers.next();
  if (!delivery) return;
  // The calls settle in the document that is current when the script runs; its settle function
  // ignores answers to any other document. The next script goes when this one has run, so the
  // page's own tasks get their turns between.
  if (m_timeout != 0) g_source_remove(m_timeout);
  m_timeout = g_timeout_add(completion_timeout_ms, &BridgeTransport::on_timeout, this);
  auto* evaluation = new Evaluation{this, ref_object(m_cancellable.get()), delivery->sequence};
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), delivery->script->data(),
                                      static_cast<gssize>(delivery->script->size()), nullptr,
                                      nullptr, m_cancellable.get(), &BridgeTransport::on_evaluated,
                                      evaluation);
}

void BridgeTransport::on_evaluated(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
  const std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(pending));
  GError* error = nullptr;
  // The script's value is not wanted, only that it ran.
  const GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (error != nullptr) g_error_free(error);
  if (!g_cancellable_is_cancelled(evaluation->cancellable.get())) {
    evaluation->transport->delivered(evaluation->sequence);
  }
}

gboolean BridgeTransport::on_timeout(gpointer self) noexcept {
  auto* transport = static_cast<BridgeTransport*>(self);
  transport->m_timeout = 0;
  transport->delivered(transport->m_answers.sequence());
  return G_SOURCE_REMOVE;
}

void BridgeTransport::delivered(std::uint64_t sequence) {
  const bool more = m_answers.delivered(sequence);
  if (!m_answers.on_its_way() && m_timeout != 0) {
    g_source_remove(m_timeout);
    m_timeout = 0;
  }
  if (!more) return;
  try {
    deliver();
  } catch (...) {
    // As in on_deliver.
  }
}

}  // namespace shell::gtk
