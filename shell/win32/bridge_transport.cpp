#include "shell/win32/bridge_transport.hpp"

#include <windows.h>

#include <memory>
#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t delivery_class[] = L"ZevurirBridgeAnswers";
constexpr UINT deliver_message = WM_APP + 1;
constexpr UINT_PTR completion_timer = 1;
// How long an answer script may take before the next goes anyway: a script whose completion
// never comes must not hold back every later answer.
constexpr UINT completion_timeout_ms = 2000;

// Carries one web view's answers to its page, a script at a time (see bridge::AnswerQueue): the
// first answer posts a message to a message-only window of its own, so the answers of one turn
// of the message loop go together, and each ExecuteScript completion sends the next script. The
// web view is held only while answers wait for it or a script is on its way.
class AnswerDelivery : public std::enable_shared_from_this<AnswerDelivery> {
 public:
  static std::shared_ptr<AnswerDelivery> create() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &AnswerDelivery::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = delivery_class;
    RegisterClassExW(&window_class);  // fails harmlessly when another web view registered it
    auto delivery = std::make_shared<AnswerDelivery>();
    delivery->m_window = CreateWindowExW(0, delivery_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
    if (delivery->m_window == nullptr) return nullptr;
    SetWindowLongPtrW(delivery->m_window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(delivery.get()));
    return delivery;
  }
  AnswerDelivery() = default;
  ~AnswerDelivery() {
    if (m_window != nullptr) DestroyWindow(m_window);
  }
  AnswerDelivery(const AnswerDelivery&) = delete;
  AnswerDelivery& operator=(const AnswerDelivery&) = delete;

  HRESULT add(ICoreWebView2& sender, const core::bridge::Answer& answer) {
    m_webview = ComPtr<ICoreWebView2>::retain(&sender);
    if (!m_answers.add(answer)) return S_OK;
    if (PostMessageW(m_window, deliver_message, 0, 0)) return S_OK;
    return deliver();  // a full queue: better now than never
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept {
    auto* delivery = reinterpret_cast<AnswerDelivery*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (delivery == nullptr || (message != deliver_message && message != WM_TIMER)) {
      return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
      if (message == deliver_message) {
        delivery->deliver();
      } else if (wparam == completion_timer) {
        delivery->settled(delivery->m_answers.sequence(), true);
      }
    } catch (...) {
      // Without memory for the script these answers are lost; later ones are delivered again.
    }
    return 0;
  }

  HRESULT deliver() {
    if (!m_webview) return S_OK;
    auto next = m_answers.next();
    if (!next) return S_OK;
    const ComPtr<ICoreWebView2> webview = m_webview;
    const std::wstring script = to_wide(*next->script);
    // The calls settle in the page that is current when the script runs; the page's settle
    // function ignores answers to any other document. The next script goes when this one has
    // run, so the page's own tasks get their turns between.
    auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [self = weak_from_this(), sequence = next->sequence](HRESULT result, LPCWSTR) -> HRESULT {
          if (auto delivery = self.lock()) {
            try {
              delivery->settled(sequence, SUCCEEDED(result));
            } catch (...) {
              // As in window_proc.
            }
          }
          return S_OK;
        });
    SetTimer(m_window, completion_timer, completion_timeout_ms, nullptr);
    HRESULT executed = done ? webview->ExecuteScript(script.c_str(), done.get()) : E_OUTOFMEMORY;
    if (FAILED(executed)) settled(next->sequence, false);
    return executed;
  }

  // The script `sequence` ran (or is no longer waited for), or the runtime refused it, when it
  // goes again (see AnswerQueue::failed) from a later turn of the message loop.
  void settled(std::uint64_t sequence, bool ran) {
    const bool more = ran ? m_answers.delivered(sequence) : m_answers.failed(sequence);
    if (!m_answers.on_its_way()) KillTimer(m_window, completion_timer);
    if (m_answers.idle()) m_webview.reset();
    if (!more) return;
    if (ran || !PostMessageW(m_window, deliver_message, 0, 0)) deliver();
  }

  HWND m_window = nullptr;
  ComPtr<ICoreWebView2> m_webview;
  core::bridge::AnswerQueue m_answers;
};

HRESULT on_message(ICoreWebView2& sender, ICoreWebView2WebMessageReceivedEventArgs& args,
                   const core::BridgeHandler& bridge, const core::BridgeNotice& dropped,
                   AnswerDelivery& delivery) {
  // The sending document's address as the runtime knows it: a page cannot choose what lands
  // here.
  CoTaskString source;
  if (HRESULT got = args.get_Source(source.put()); FAILED(got)) return got;
  CoTaskString text;
  if (FAILED(args.TryGetWebMessageAsString(text.put()))) {
    dropped(non_string_message_line);
    return S_OK;
  }
  const std::string page_url = to_utf8(source.view());
  auto answer = bridge(to_utf8(text.view()), page_url);
  if (!answer) return S_OK;
  return delivery.add(sender, *answer);
}

}  // namespace

core::Result<void> install_bridge_transport(ICoreWebView2& webview, std::string_view script,
                                            core::BridgeHandler bridge, core::BridgeNotice dropped,
                                            std::function<void(core::Error)> failed) {
  auto delivery = AnswerDelivery::create();
  if (!delivery) {
    return core::Error{"failed to make the bridge's answer window: " +
                       describe_system_error(GetLastError())};
  }
  // The first completion counts: a runtime that calls it again is not listened to.
  auto added_script =
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [failed = std::move(failed), settled = false](HRESULT result,
                                                        LPCWSTR) mutable -> HRESULT {
            if (std::exchange(settled, true) || SUCCEEDED(result) || !failed) return S_OK;
            failed(hresult_error("failed to add the bridge script", result));
            return S_OK;
          });
  auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [bridge = std::move(bridge), dropped = std::move(dropped), delivery](
          ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (sender == nullptr || args == nullptr) return E_POINTER;
        return on_message(*sender, *args, bridge, dropped, *delivery);
      });
  if (!added_script || !handler) return core::Error{"out of memory"};

  // The runtime runs the script in every frame's documents; the script itself sets nothing up
  // outside the top frame.
  const std::wstring wide_script = to_wide(script);
  if (HRESULT added =
          webview.AddScriptToExecuteOnDocumentCreated(wide_script.c_str(), added_script.get());
      FAILED(added)) {
    return hresult_error("failed to add the bridge script", added);
  }
  EventRegistrationToken token{};
  if (HRESULT added = webview.add_WebMessageReceived(handler.get(), &token); FAILED(added)) {
    return hresult_error("failed to receive bridge calls", added);
  }
  return {};
}

}  // namespace shell::win32
