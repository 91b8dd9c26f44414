// The stand-in WebView2 runtime: shared pieces of the loader exports and the objects behind them.
// It behaves like the real runtime wherever a kinder behaviour could hide a fault of the host:
// completions run later from the message loop, objects are counted and checked when the DLL
// goes, strings and options are checked, and tests can make the runtime's processes end.
// Everything runs on the thread that created the environment (the host's UI thread), as with
// the real runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/win32/com.hpp"

namespace fake {

using shell::win32::ComPtr;
using shell::win32::CoTaskString;
using shell::win32::to_utf8;
using shell::win32::to_wide;
using Json = nlohmann::json;

// ---- The log: one JSON line per event in the file named by ZEV_FAKE_WEBVIEW2_LOG ----

void record(Json event);
// A fault of the host's that the real runtime would punish, sooner or later. Every test fails on
// one.
void violation(std::string what, Json detail = Json::object());
// A null pointer and an empty text are different answers; the log keeps them apart.
Json text_or_null(const wchar_t* text);

// ---- How a test set this run up: ZEV_FAKE_WEBVIEW2_MODES, a comma-separated list ----
//   absent=error | absent=null   no runtime: the version query fails, or succeeds with no version
//   hold_controller              controller creation waits for the "complete_controller" operation
//   repeat_completions           every completion handler is called a second time, with a failure
//   fixed_setting=<Name>         putting that setting succeeds and changes nothing (a policy)
//   timed                        every event carries "time", the first one also "process_created"
//                                (seconds since 1970 on the system clock; for the start-up
//                                benchmark)
//   refuse_environment           the export that creates the environment fails at once
//   no_controller4, no_webview22 a runtime older than ICoreWebView2Controller4 (AllowExternalDrop)
//                                or ICoreWebView2_22 (the filter with request source kinds)
//   fail=<Method>                every call of ExecuteScript, AddScriptToExecuteOnDocumentCreated
//                                or CreateWebResourceResponse fails; with <Method> written
//                                AddScriptToExecuteOnDocumentCreated:completion, the call succeeds
//                                and its completion reports the failure
//   activation_refused           another application's window takes the foreground while the
//                                first controller is made: the host's window is not active

bool mode(std::string_view name);
std::vector<std::string> mode_values(std::string_view name);

// ---- What the real runtime refuses ----

// Every call must come from the thread that made the object (the one that created the
// environment): from another, the runtime answers RPC_E_WRONG_THREAD. Such a call is also a
// violation: the host never has a reason to make one.
HRESULT on_owner_thread(DWORD owner, const char* interface_name) noexcept;

// Failures a test puts into the runtime's calls: the "fail=<Method>" mode fails every call of
// that method from the start, and the "fail_next" operation ({"method": name, "times": n}) the
// next n. True when this call of `method` is to fail; the failure is logged.
bool injected_failure(std::string_view method);
void inject_failures(std::string method, int times);

// ---- The message loop ----

// Runs `work` later from this thread's message loop, as the runtime completes its asynchronous
// calls: never inside the call that asked for it.
void post_later(std::function<void()> work);
// Starts reading the control file (ZEV_FAKE_WEBVIEW2_CONTROL) from this thread's message loop.
// Each line is one operation for the stand-in, run once, in order (see run_operation).
void start_control();
// Runs one operation of the control file: {"op": name, "id": number, ...}.
void run_operation(const Json& op);

// This DLL's own module handle, for the window classes it registers.
HINSTANCE module_instance() noexcept;
// The value of an environment variable of the process; nothing when it is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

// ---- Counted objects ----
// Every object the stand-in hands out counts its references. When the last one goes the object
// is destroyed, and its memory keeps a "released object" in its place until the DLL goes: a
// later call through a stale pointer (an over-release, a use after release) is recorded as a
// violation instead of running through freed memory. When the DLL goes, every object still
// alive is reported as a leak.

namespace detail {
std::size_t register_object() noexcept;
void name_object(std::size_t id, const char* name) noexcept;
void object_released(std::size_t id, void* memory) noexcept;
std::size_t& host_objects_held() noexcept;
}  // namespace detail

// Reference counting and QueryInterface for an object implementing I (and the interfaces I
// extends); one interface chain, so every pointer handed out is the object's address.
template <class I>
class Object : public I {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, shell::win32::iid_of<IUnknown>()) &&
        (!shell::win32::detail::implements<I>(iid) || hides(iid))) {
      return E_NOINTERFACE;
    }
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = --m_refs;
    if (left == 0) {
      const std::size_t id = m_tracking_id;
      void* memory = static_cast<I*>(this);
      delete_in_place();
      detail::object_released(id, memory);
    }
    return left;
  }

 protected:
  Object() noexcept : m_tracking_id(detail::register_object()) {}
  // An interface of the chain this object answers E_NOINTERFACE for, as an older runtime.
  virtual bool hides(REFIID) const noexcept { return false; }

 private:
  template <class T, class... Args>
  friend ComPtr<T> make(Args&&... args);
  void delete_in_place() noexcept { this->~Object(); }

  ULONG m_refs = 1;
  std::size_t m_tracking_id;
};

// Makes a counted object; its first reference belongs to the result.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  static_assert(sizeof(T) >= 2 * sizeof(void*), "a released object needs two words of room");
  auto object = ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
  detail::name_object(object->m_tracking_id, T::interface_name);
  return object;
}

// A reference the stand-in holds to an object the host handed over (a handler, an options
// object, a stream). The stand-in's references to host objects are counted too: when the DLL
// goes, none may be left.
template <class T>
class HostRef {
 public:
  HostRef() noexcept = default;
  // The host hands `object` over. An object whose count reaches 1 here held no reference of its
  // own: the host would lose it as soon as the runtime lets go.
  static HostRef receive(T* object, const char* what) {
    HostRef result = share(object);
    if (object != nullptr && result.m_count_at_receipt == 1) {
      violation("the host handed over an object that holds no reference", {{"object", what}});
    }
    return result;
  }
  static HostRef share(T* object) noexcept {
    HostRef result;
    result.m_ptr = object;
    if (object != nullptr) {
      result.m_count_at_receipt = as_unknown(object)->AddRef();
      ++detail::host_objects_held();
    }
    return result;
  }
  HostRef(const HostRef& other) noexcept : HostRef(share(other.m_ptr)) {}
  HostRef(HostRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  HostRef& operator=(HostRef other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~HostRef() {
    if (m_ptr != nullptr) {
      --detail::host_objects_held();
      as_unknown(m_ptr)->Release();
    }
  }

  T* get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

 private:
  // Handler types we only store are declared incomplete; every COM interface pointer is an
  // IUnknown pointer.
  static IUnknown* as_unknown(T* object) noexcept { return reinterpret_cast<IUnknown*>(object); }

  T* m_ptr = nullptr;
  ULONG m_count_at_receipt = 0;
};

// Reports what is still alive and checks the order of the host's shutdown; called when the DLL
// goes (FreeLibrary, or the process's end).
void report_unload(bool process_ends) noexcept;
// Drops the completions still waiting in the message queue, releasing what they hold.
void drop_pending_work() noexcept;

// ---- Methods no host of ours calls: they answer E_NOTIMPL and leave a trace in the log, so an
// unexpected call shows up in a test's failure output. ----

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
  std::vector<HostRef<Handler>> handlers(std::string_view event) const {
    std::vector<HostRef<Handler>> result;
    for (const auto& entry : m_entries) {
      if (entry.event == event)
        result.push_back(HostRef<Handler>::share(reinterpret_cast<Handler*>(entry.handler.get())));
    }
    return result;
  }
  void clear() noexcept { m_entries.clear(); }

 private:
  struct Entry {
    std::string event;
    std::int64_t token;
    HostRef<IUnknown> handler;
  };
  const char* m_owner;
  std::vector<Entry> m_entries;
  std::int64_t m_next = 1;
};

#define FAKE_EVENT(Event, Handler)                                                           \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler,                                    \
                                        EventRegistrationToken* token) noexcept override {   \
    return m_events.add(#Event, reinterpret_cast<IUnknown*>(handler), token);                \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) noexcept override { \
    return m_events.remove(#Event, token);                                                   \
  }

// Copies `text` into CoTaskMem for an LPWSTR* out parameter.
HRESULT out_string(std::wstring_view text, LPWSTR* out) noexcept;
// Takes a string the host returned through an LPWSTR* out parameter. The host must have
// allocated it with CoTaskMemAlloc, which the runtime frees; anything else is a violation and is
// left alone.
std::optional<std::wstring> take_host_string(LPWSTR text, const char* what);

std::string base64(const std::vector<std::uint8_t>& bytes);

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): what a closed web view, or one whose browser process
// has gone, answers; also a second process's controller with other options.
inline constexpr HRESULT invalid_state = static_cast<HRESULT>(0x8007139FL);

// ---- The environment and the browser process behind it (environment.cpp) ----

// The installed runtime's version: new enough for what the host's SDK asks. The client DLL's
// file version is the same.
inline constexpr std::wstring_view browser_version = L"138.0.3351.55";

// What the host's options object says, read as the runtime reads it.
struct Options {
  std::wstring additional_browser_arguments;
  std::wstring language;
  std::wstring target_compatible_browser_version;
  bool single_sign_on = false;
  Json log = Json::object();
};

// Reads and checks the host's options object (null: no options, logged as null).
Options read_options(ICoreWebView2EnvironmentOptions* given);
// Every WEBVIEW2_* variable as this process sees it when the host calls in.
Json loader_variables();
bool is_folder(const std::wstring& path);
// This DLL's own file: which copy of the stand-in the host loaded.
std::wstring module_path();

// Completes `handler` later with an environment of this process's browser, which it starts when
// none runs, in `user_data_folder` with the effective switch text `arguments`. The
// "refuse_environment" mode makes the call fail instead.
HRESULT start_environment(const std::wstring& user_data_folder, const std::wstring& arguments,
                          const Options& options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Whether the browser process behind `generation` is still running.
bool browser_running(int generation) noexcept;
// Ends the browser process: every environment and web view of it dies. With `restart_fails`,
// making a new environment fails from then on.
void end_browser_process(bool restart_fails);

// ---- The objects the environment hands out (requests.cpp) ----

ComPtr<ICoreWebView2WebResourceResponse> make_response(IStream* content, int status,
                                                       const wchar_t* reason,
                                                       const wchar_t* headers);
// Reads back what the host put into a response (through its interfaces, as the runtime would).
Json describe_response(ICoreWebView2WebResourceResponse* response);

// Faults a test can put into one resource request.
struct RequestFaults {
  bool uri_fails = false;         // get_Uri answers E_FAIL
  bool allocations_fail = false;  // the host's malloc fails while its handlers run
};

// Raise the events a test asks for on `sender`, to the handlers registered in `events`, and
// record how the host answered. A request no handler answered goes to the network.
void deliver_resource_request(ICoreWebView2* sender, const EventTable& events,
                              const std::wstring& uri, Json report, RequestFaults faults);
void deliver_web_message(ICoreWebView2* sender, const EventTable& events,
                         const std::wstring& source, const Json& message);
void deliver_new_window(ICoreWebView2* sender, const EventTable& events, const std::wstring& uri);
void deliver_process_failed(ICoreWebView2* sender, const EventTable& events,
                            COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// A main-frame navigation to `uri`: NavigationStarting now, NavigationCompleted with `success` and
// `status` from the message loop; then a "navigation_completed" record carrying `op_id`. Unless
// a handler cancelled it, `committed` runs just before NavigationCompleted: the document (the
// page, or the runtime's error page for the address) is shown by then.
void deliver_navigation(ICoreWebView2* sender, const EventTable& events, UINT64 navigation_id,
                        const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                        const Json& op_id, std::function<void()> committed);

// ---- The controller (webview.cpp) ----

// Unregisters the window classes of the web view, before the DLL goes.
void forget_window_classes() noexcept;

// Reads WEBVIEW2_DEFAULT_BACKGROUND_COLOR, as the runtime does when an environment is made: the
// starting background of the controllers made from then on (white without it). A value the
// runtime refuses is the host's fault.
void read_default_background();

// Starts making a controller in `parent` for the environment of browser `generation`.
void create_controller(ComPtr<ICoreWebView2Environment> environment, int generation, HWND parent,
                       HostRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done,
                       HRESULT refusal);

// Calls a completion handler later (`call` invokes it), and once more with a failure in the
// repeat_completions mode.
template <class Handler, class Call>
void complete_later(HostRef<Handler> done, Call call) {
  post_later([done, call] { call(*done.get()); });
  if (mode("repeat_completions")) {
    post_later([done] { done->Invoke(E_UNEXPECTED, nullptr); });
  }
}

// ---- Allocation faults (allocation_faults.cpp) ----

// While one lives, every malloc the executable makes fails, as when memory runs out.
class FailingAllocations {
 public:
  FailingAllocations() noexcept;
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  bool active() const noexcept { return m_slot != nullptr; }

 private:
  void** m_slot = nullptr;
  void* m_original = nullptr;
};

}  // namespace fake
