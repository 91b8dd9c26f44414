// The stand-in WebView2 runtime: shared pieces of the loader exports and the objects behind them.
// Everything runs on the thread that created the environment (the host's UI thread), as with the
// real runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/win32/com.hpp"

namespace fake {

using shell::win32::ComObject;
using shell::win32::ComPtr;
using shell::win32::CoTaskString;
using shell::win32::to_utf8;
using shell::win32::to_wide;
using Json = nlohmann::json;

// Appends one JSON line per event to the file named by ZEV_FAKE_WEBVIEW2_LOG (nothing without it).
void record(Json event);
// A null pointer and an empty text are different answers; the log keeps them apart.
Json text_or_null(const wchar_t* text);

// Runs `work` later on this thread's message loop, as the runtime completes its asynchronous calls.
void post_later(std::function<void()> work);

// Methods that no host of ours calls: they answer E_NOTIMPL and leave a trace in the log, so an
// unexpected call shows up in a test's failure output.
HRESULT unused(const char* interface_name, const char* method);

#define FAKE_UNUSED(name, ...)                                    \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) noexcept override { \
    return ::fake::unused(interface_name, #name);                 \
  }

// Event handlers registered through add_<Event>, kept per event name in registration order.
class EventTable {
 public:
  explicit EventTable(const char* owner) : m_owner(owner) {}
  HRESULT add(const char* event, IUnknown* handler, EventRegistrationToken* token);
  HRESULT remove(const char* event, EventRegistrationToken token);
  template <class Handler>
  std::vector<ComPtr<Handler>> handlers(std::string_view event) const {
    std::vector<ComPtr<Handler>> result;
    for (const auto& entry : m_entries) {
      if (entry.event == event)
        result.push_back(ComPtr<Handler>::retain(static_cast<Handler*>(entry.handler.get())));
    }
    return result;
  }

 private:
  struct Entry {
    std::string event;
    std::int64_t token;
    ComPtr<IUnknown> handler;
  };
  const char* m_owner;
  std::vector<Entry> m_entries;
  std::int64_t m_next = 1;
};

// Every COM interface pointer is an IUnknown pointer; handler types we only store are declared
// incomplete, so the conversion cannot be a static_cast.
template <class Handler>
IUnknown* as_unknown(Handler* handler) noexcept {
  return reinterpret_cast<IUnknown*>(handler);
}

#define FAKE_EVENT(Event, Handler)                                                           \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler,                                    \
                                        EventRegistrationToken* token) noexcept override {   \
    return m_events.add(#Event, as_unknown(handler), token);                                 \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) noexcept override { \
    return m_events.remove(#Event, token);                                                   \
  }

// This DLL's own module handle, for the window classes it registers.
HINSTANCE module_instance() noexcept;

// Copies `text` into CoTaskMem for an LPWSTR* out parameter.
HRESULT out_string(std::wstring_view text, LPWSTR* out) noexcept;

std::string base64(const std::vector<std::uint8_t>& bytes);

// The objects the environment hands out.
ComPtr<ICoreWebView2WebResourceResponse> make_response(IStream* content, int status,
                                                       const wchar_t* reason,
                                                       const wchar_t* headers);
// Reads back what the host put into a response (through its interfaces, as the runtime would).
Json describe_response(ICoreWebView2WebResourceResponse* response);

// Raise the events a test asks for on `sender`, to the handlers registered in `events`, and
// record how the host answered.
void deliver_resource_request(ICoreWebView2* sender, const EventTable& events,
                              const std::wstring& uri, Json report);
void deliver_web_message(ICoreWebView2* sender, const EventTable& events,
                         const std::wstring& source, const Json& message);
void deliver_new_window(ICoreWebView2* sender, const EventTable& events, const std::wstring& uri);
// A main-frame navigation to `uri`: NavigationStarting now, NavigationCompleted with `success` and
// `status` from the message loop; then a "navigation_completed" record carrying `op_id`.
void deliver_navigation(ICoreWebView2* sender, const EventTable& events, UINT64 navigation_id,
                        const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                        const Json& op_id);

// Makes the controller with its child window (the "web view") inside `parent`.
ComPtr<ICoreWebView2Controller> make_controller(ComPtr<ICoreWebView2Environment> environment,
                                                HWND parent);

}  // namespace fake
