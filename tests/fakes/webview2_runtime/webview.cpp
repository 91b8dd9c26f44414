// The controller, the web view and its settings. The "web view" is a plain child window of the
// host's window; a timer on it reads the control file through which a test raises events.
#include <cstdio>
#include <string>
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

class Settings final : public ComObject<ICoreWebView2Settings5> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Settings";

#define FAKE_BOOL_SETTING(Name)                                         \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) noexcept override { \
    return get_flag(#Name, value);                                      \
  }                                                                     \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) noexcept override {  \
    return put_flag(#Name, value);                                      \
  }
  FAKE_BOOL_SETTING(IsScriptEnabled)
  FAKE_BOOL_SETTING(IsWebMessageEnabled)
  FAKE_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
  FAKE_BOOL_SETTING(IsStatusBarEnabled)
  FAKE_BOOL_SETTING(AreDevToolsEnabled)
  FAKE_BOOL_SETTING(AreDefaultContextMenusEnabled)
  FAKE_BOOL_SETTING(AreHostObjectsAllowed)
  FAKE_BOOL_SETTING(IsZoomControlEnabled)
  FAKE_BOOL_SETTING(IsBuiltInErrorPageEnabled)
  FAKE_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
  FAKE_BOOL_SETTING(IsPasswordAutosaveEnabled)
  FAKE_BOOL_SETTING(IsGeneralAutofillEnabled)
  FAKE_BOOL_SETTING(IsPinchZoomEnabled)
#undef FAKE_BOOL_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) noexcept override {
    return out_string(m_user_agent, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) noexcept override {
    if (value == nullptr) return E_POINTER;
    try {
      m_user_agent = value;
      record({{"event", "setting"}, {"name", "UserAgent"}, {"value", to_utf8(value)}});
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  Json snapshot() const {
    Json result = m_flags;
    result["UserAgent"] = to_utf8(m_user_agent);
    return result;
  }

 private:
  HRESULT get_flag(const char* name, BOOL* value) const noexcept {
    if (value == nullptr) return E_POINTER;
    *value = m_flags.at(name).get<bool>() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT put_flag(const char* name, BOOL value) noexcept {
    try {
      m_flags[name] = value != FALSE;
      record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The runtime's values before the host changes any.
  Json m_flags = {{"IsScriptEnabled", true},
                  {"IsWebMessageEnabled", true},
                  {"AreDefaultScriptDialogsEnabled", true},
                  {"IsStatusBarEnabled", true},
                  {"AreDevToolsEnabled", true},
                  {"AreDefaultContextMenusEnabled", true},
                  {"AreHostObjectsAllowed", true},
                  {"IsZoomControlEnabled", true},
                  {"IsBuiltInErrorPageEnabled", true},
                  {"AreBrowserAcceleratorKeysEnabled", true},
                  {"IsPasswordAutosaveEnabled", false},
                  {"IsGeneralAutofillEnabled", true},
                  {"IsPinchZoomEnabled", true}};
  std::wstring m_user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) stand-in";
};

// "*" matches any run of characters, as in the runtime's request filters.
bool filter_matches(std::wstring_view pattern, std::wstring_view text) {
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

class WebView final : public ComObject<ICoreWebView2> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2";

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) noexcept override {
    if (settings == nullptr) return E_POINTER;
    *settings = ComPtr<ICoreWebView2Settings>(m_settings).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) noexcept override {
    return out_string(m_source, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) noexcept override {
    if (uri == nullptr) return E_POINTER;
    try {
      m_source = uri;
      bool intercepted = intercepts(m_source);
      record({{"event", "navigate"}, {"uri", to_utf8(uri)}, {"intercepted", intercepted}});
      // As the runtime does, the document request goes through the host's resource handlers
      // when a filter covers it.
      if (intercepted) {
        auto self = ComPtr<WebView>::retain(this);
        post_later([self] { self->deliver_resource({{"cause", "navigation"}}, self->m_source); });
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) noexcept override {
    record({{"event", "navigate_to_string"}, {"html", text_or_null(html)}});
    return S_OK;
  }
  FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  FAKE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  FAKE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  FAKE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  FAKE_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) noexcept override {
    if (script == nullptr) return E_POINTER;
    try {
      std::wstring id = L"script-" + std::to_wstring(++m_scripts);
      record({{"event", "add_script"}, {"id", to_utf8(id)}, {"script", to_utf8(script)}});
      if (handler != nullptr) {
        auto done =
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(
                handler);
        post_later([done, id] { done->Invoke(S_OK, id.c_str()); });
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) noexcept override {
    record({{"event", "remove_script"}, {"id", text_or_null(id)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(
      LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) noexcept override {
    if (script == nullptr) return E_POINTER;
    try {
      record({{"event", "execute_script"}, {"script", to_utf8(script)}});
      if (handler != nullptr) {
        auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler);
        post_later([done] { done->Invoke(S_OK, L"null"); });
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  FAKE_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() noexcept override {
    record({{"event", "reload"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) noexcept override {
    record({{"event", "post_web_message_json"}, {"message", text_or_null(json)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) noexcept override {
    record({{"event", "post_web_message_string"}, {"message", text_or_null(text)}});
    return S_OK;
  }
  FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  FAKE_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
              ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) noexcept override {
    if (id == nullptr) return E_POINTER;
    *id = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) noexcept override { return no(can); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) noexcept override { return no(can); }
  FAKE_UNUSED(GoBack)
  FAKE_UNUSED(GoForward)
  FAKE_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR,
              ICoreWebView2DevToolsProtocolEventReceiver**)
  FAKE_UNUSED(Stop)
  FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) noexcept override {
    return out_string(m_title, title);
  }
  FAKE_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  FAKE_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
  FAKE_UNUSED(OpenDevToolsWindow)
  FAKE_EVENT(ContainsFullScreenElementChanged,
             ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) noexcept override {
    return no(contains);
  }
  FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
    if (uri == nullptr) return E_POINTER;
    try {
      m_filters.push_back({uri, context});
      record(
          {{"event", "add_filter"}, {"uri", to_utf8(uri)}, {"context", static_cast<int>(context)}});
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
    if (uri == nullptr) return E_POINTER;
    std::erase_if(m_filters, [&](const Filter& filter) {
      return filter.uri == uri && filter.context == context;
    });
    record({{"event", "remove_filter"},
            {"uri", to_utf8(uri)},
            {"context", static_cast<int>(context)}});
    return S_OK;
  }
  FAKE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // What the control file asks for. Like the engine, requests name at least the root path:
  // "http://host" is requested as "http://host/".
  void deliver_resource(Json report, std::wstring uri) {
    if (std::size_t scheme = uri.find(L"://");
        scheme != std::wstring::npos &&
        uri.find_first_of(L"/?#", scheme + 3) == std::wstring::npos) {
      uri += L'/';
    }
    if (!intercepts(uri)) {
      report["event"] = "resource_response";
      report["uri"] = to_utf8(uri);
      report["intercepted"] = false;  // the runtime would go to the network instead
      record(std::move(report));
      return;
    }
    report["intercepted"] = true;
    deliver_resource_request(this, m_events, uri, std::move(report));
  }
  void deliver_message(const std::wstring& source, const Json& message) {
    deliver_web_message(this, m_events, source, message);
  }
  void request_new_window(const std::wstring& uri) { deliver_new_window(this, m_events, uri); }
  void navigate_and_complete(const std::wstring& uri, bool success,
                             COREWEBVIEW2_WEB_ERROR_STATUS status, const Json& op_id) {
    deliver_navigation(this, m_events, ++m_navigations, uri, success, status, op_id);
  }
  std::size_t change_title(std::wstring title) {
    m_title = std::move(title);
    auto handlers =
        m_events.handlers<ICoreWebView2DocumentTitleChangedEventHandler>("DocumentTitleChanged");
    for (const auto& handler : handlers) handler->Invoke(this, nullptr);
    return handlers.size();
  }
  Json settings() const { return m_settings->snapshot(); }

 private:
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };

  static HRESULT no(BOOL* value) noexcept {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  bool intercepts(std::wstring_view uri) const {
    for (const auto& filter : m_filters) {
      if (filter_matches(filter.uri, uri)) return true;
    }
    return false;
  }

  EventTable m_events{"ICoreWebView2"};
  ComPtr<Settings> m_settings = shell::win32::make_com<Settings>();
  std::vector<Filter> m_filters;
  std::wstring m_source = L"about:blank";
  std::wstring m_title;
  int m_scripts = 0;
  UINT64 m_navigations = 0;
};

constexpr UINT_PTR control_timer = 1;
constexpr wchar_t child_class[] = L"ZevFakeWebView2Child";

class Controller final : public ComObject<ICoreWebView2Controller2> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Controller";

  Controller(ComPtr<ICoreWebView2Environment> environment, HWND parent)
      : m_environment(std::move(environment)), m_parent(parent) {
    register_child_class();
    m_child = CreateWindowExW(0, child_class, L"stand-in web view",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                              module_instance(), nullptr);
    SetWindowLongPtrW(m_child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(m_child, control_timer, 50, nullptr);
  }
  ~Controller() override { close(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) noexcept override {
    if (visible == nullptr) return E_POINTER;
    *visible = m_visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) noexcept override {
    m_visible = visible != FALSE;
    if (m_child != nullptr) ShowWindow(m_child, m_visible ? SW_SHOWNA : SW_HIDE);
    record({{"event", "controller_visible"}, {"value", m_visible}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) noexcept override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = m_bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) noexcept override {
    m_bounds = bounds;
    if (m_child != nullptr) {
      MoveWindow(m_child, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    }
    record({{"event", "controller_bounds"}, {"bounds", rect_json(bounds)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) noexcept override {
    if (zoom == nullptr) return E_POINTER;
    *zoom = m_zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) noexcept override {
    m_zoom = zoom;
    record({{"event", "controller_zoom"}, {"value", zoom}});
    return S_OK;
  }
  FAKE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) noexcept override {
    put_ZoomFactor(zoom);
    return put_Bounds(bounds);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) noexcept override {
    if (m_child != nullptr) SetFocus(m_child);
    record({{"event", "controller_move_focus"}, {"reason", static_cast<int>(reason)}});
    return S_OK;
  }
  FAKE_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  FAKE_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  FAKE_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  FAKE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) noexcept override {
    if (parent == nullptr) return E_POINTER;
    *parent = m_parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) noexcept override {
    if (!IsWindow(parent)) return E_INVALIDARG;
    m_parent = parent;
    if (m_child != nullptr) SetParent(m_child, parent);
    record({{"event", "controller_parent_changed"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() noexcept override {
    close();
    record({{"event", "controller_closed"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) noexcept override {
    if (webview == nullptr) return E_POINTER;
    *webview = ComPtr<ICoreWebView2>(m_webview).detach();
    return *webview != nullptr ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  HRESULT STDMETHODCALLTYPE
  get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) noexcept override {
    if (color == nullptr) return E_POINTER;
    *color = m_background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) noexcept override {
    m_background = color;
    record({{"event", "controller_background"}, {"argb", {color.A, color.R, color.G, color.B}}});
    return S_OK;
  }

  void poll_control();

 private:
  static void register_child_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = child_proc;
    window_class.hInstance = module_instance();
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = child_class;
    RegisterClassExW(&window_class);  // fails harmlessly when already registered
  }
  static LRESULT CALLBACK child_proc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept;

  static Json rect_json(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
  void close() noexcept {
    if (m_child != nullptr) {
      KillTimer(m_child, control_timer);
      SetWindowLongPtrW(m_child, GWLP_USERDATA, 0);
      DestroyWindow(m_child);
      m_child = nullptr;
    }
    m_webview.reset();
  }
  void run(const Json& op);
  Json geometry() const;

  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<WebView> m_webview = shell::win32::make_com<WebView>();
  HWND m_parent;
  HWND m_child = nullptr;
  RECT m_bounds{};
  double m_zoom = 1.0;
  bool m_visible = true;
  COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
  EventTable m_events{"ICoreWebView2Controller"};
  std::size_t m_control_done = 0;  // lines of the control file already run
};

LRESULT CALLBACK Controller::child_proc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
  if (message == WM_TIMER && wparam == control_timer) {
    auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (controller != nullptr) {
      // The controller may be released by what a handler does; keep it alive for the round.
      auto keep = ComPtr<Controller>::retain(controller);
      try {
        controller->poll_control();
      } catch (const std::exception& error) {
        record({{"event", "stand_in_error"}, {"where", "control"}, {"what", error.what()}});
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Controller::poll_control() {
  wchar_t path[MAX_PATH];
  DWORD size = GetEnvironmentVariableW(L"ZEV_FAKE_WEBVIEW2_CONTROL", path, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return;
  std::FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return;
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);

  // Only whole lines count; a line still being written waits for the next round.
  std::size_t line_number = 0;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line_number++ < m_control_done) continue;
    ++m_control_done;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json op = Json::parse(line, nullptr, false);
    if (op.is_discarded() || !op.is_object()) {
      record({{"event", "stand_in_error"}, {"where", "control"}, {"line", line}});
      continue;
    }
    run(op);
    if (m_child == nullptr || !m_webview) return;  // closed by the host meanwhile
  }
}

void Controller::run(const Json& op) {
  const std::string name = op.value("op", "");
  const Json id = op.value("id", Json(nullptr));
  record({{"event", "control"}, {"op", name}, {"id", id}});
  auto root = GetAncestor(m_parent, GA_ROOT);
  if (name == "resource") {
    m_webview->deliver_resource({{"cause", "control"}, {"id", id}},
                                to_wide(op.at("uri").get<std::string>()));
  } else if (name == "message") {
    m_webview->deliver_message(to_wide(op.at("source").get<std::string>()), op.at("message"));
  } else if (name == "messages") {
    // Back to back, as messages that reach the host within one turn of its loop.
    for (const Json& item : op.at("items")) {
      m_webview->deliver_message(to_wide(item.at("source").get<std::string>()), item.at("message"));
    }
  } else if (name == "new_window") {
    m_webview->request_new_window(to_wide(op.at("uri").get<std::string>()));
  } else if (name == "navigation") {
    m_webview->navigate_and_complete(
        to_wide(op.at("uri").get<std::string>()), op.at("is_success").get<bool>(),
        static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(op.at("web_error_status").get<int>()), id);
  } else if (name == "title") {
    std::size_t handlers = m_webview->change_title(to_wide(op.at("title").get<std::string>()));
    // Read the window title only after anything the host posted in reaction has run.
    post_later([root, handlers, id] {
      wchar_t title[512] = {};
      GetWindowTextW(root, title, 512);
      record({{"event", "title_result"},
              {"id", id},
              {"handlers", handlers},
              {"window_title", to_utf8(title)}});
    });
  } else if (name == "geometry") {
    Json report = geometry();
    report["event"] = "geometry";
    report["id"] = id;
    record(std::move(report));
  } else if (name == "settings") {
    record({{"event", "settings"}, {"id", id}, {"values", m_webview->settings()}});
  } else if (name == "close") {
    PostMessageW(root, WM_CLOSE, 0, 0);
  } else {
    record({{"event", "stand_in_error"}, {"where", "control"}, {"unknown_op", name}});
  }
}

Json Controller::geometry() const {
  HWND root = GetAncestor(m_parent, GA_ROOT);
  RECT client{};
  RECT frame{};
  GetClientRect(root, &client);
  GetWindowRect(root, &frame);
  RECT child{};
  if (m_child != nullptr) {
    GetWindowRect(m_child, &child);
    MapWindowPoints(HWND_DESKTOP, m_parent, reinterpret_cast<POINT*>(&child), 2);
  }
  RECT parent_client{};
  GetClientRect(m_parent, &parent_client);

  // Ask the window itself, with the system's defaults filled in first as Windows does.
  MINMAXINFO limits{};
  limits.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  limits.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  SendMessageW(root, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));

  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  HDC screen = GetDC(nullptr);
  int screen_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);

  wchar_t title[512] = {};
  GetWindowTextW(root, title, 512);
  return {{"title", to_utf8(title)},
          {"client", {client.right - client.left, client.bottom - client.top}},
          {"window", rect_json(frame)},
          {"parent_client", {parent_client.right, parent_client.bottom}},
          {"webview_rect", rect_json(child)},
          {"bounds", rect_json(m_bounds)},
          {"min_track", {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}},
          {"max_track", {limits.ptMaxTrackSize.x, limits.ptMaxTrackSize.y}},
          {"system_max_track", {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)}},
          {"window_dpi", get_dpi != nullptr ? Json(get_dpi(root)) : Json(nullptr)},
          {"screen_dpi", screen_dpi},
          {"visible", IsWindowVisible(root) != FALSE},
          {"maximized", IsZoomed(root) != FALSE},
          {"has_menu", GetMenu(root) != nullptr},
          {"style", static_cast<std::uint32_t>(GetWindowLongW(root, GWL_STYLE))},
          {"ex_style", static_cast<std::uint32_t>(GetWindowLongW(root, GWL_EXSTYLE))},
          {"foreground", GetForegroundWindow() == root}};
}

}  // namespace

ComPtr<ICoreWebView2Controller> make_controller(ComPtr<ICoreWebView2Environment> environment,
                                                HWND parent) {
  return shell::win32::make_com<Controller>(std::move(environment), parent);
}

}  // namespace fake
