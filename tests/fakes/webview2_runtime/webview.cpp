// The controller, the web view and its settings, and the operations of the control file. The
// "web view" is a plain child window of the host's window; the page it stands for takes keys only
// when the focus came to it through MoveFocus, as the real page, which lives in another process.
#include <chrono>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "fake_runtime.hpp"
#include "shell/win32/drop_target.hpp"

namespace fake {
namespace {

class Settings final : public Object<ICoreWebView2Settings5> {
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
    m_user_agent = value;
    record({{"event", "setting"}, {"name", "UserAgent"}, {"value", to_utf8(value)}});
    return S_OK;
  }

  Json snapshot() const {
    Json result = m_flags;
    result["UserAgent"] = to_utf8(m_user_agent);
    return result;
  }

 private:
  HRESULT get_flag(const char* name, BOOL* value) const noexcept {
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
    if (value == nullptr) return E_POINTER;
    *value = m_flags.at(name).get<bool>() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT put_flag(const char* name, BOOL value) noexcept {
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
    // A setting fixed by a policy takes the call and keeps its value.
    bool fixed = false;
    for (const auto& setting : mode_values("fixed_setting")) fixed = fixed || setting == name;
    if (!fixed) m_flags[name] = value != FALSE;
    record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}, {"fixed", fixed}});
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
  DWORD m_thread = GetCurrentThreadId();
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

// An address as the engine requests it: scheme and host in lower case, the scheme's default port
// dropped, and at least the root path ("http://Host:80" is requested as "http://host/").
std::wstring engine_form(std::wstring uri) {
  const std::size_t scheme_end = uri.find(L"://");
  if (scheme_end == std::wstring::npos) return uri;
  std::size_t host_end = uri.find_first_of(L"/?#", scheme_end + 3);
  if (host_end == std::wstring::npos) host_end = uri.size();
  for (std::size_t i = 0; i < host_end; ++i) uri[i] = static_cast<wchar_t>(towlower(uri[i]));
  const std::wstring scheme = uri.substr(0, scheme_end);
  const std::wstring default_port = scheme == L"https" ? L":443" : L":80";
  if (host_end >= default_port.size() &&
      uri.compare(host_end - default_port.size(), default_port.size(), default_port) == 0) {
    uri.erase(host_end - default_port.size(), default_port.size());
    host_end -= default_port.size();
  }
  if (host_end == uri.size() || uri[host_end] != L'/') uri.insert(host_end, L"/");
  return uri;
}

// What asked for a resource: the kind of its source, and whether a frame of another origin than
// the page's did.
struct RequestSource {
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind =
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  bool cross_origin_frame = false;
};

class WebView final : public Object<ICoreWebView2_22> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2";

  explicit WebView(int generation) : m_generation(generation) {}

  // A runtime older than the source-kinds filter ("no_webview22").
  bool hides(REFIID iid) const noexcept override {
    return mode("no_webview22") && IsEqualIID(iid, shell::win32::iid_of<ICoreWebView2_22>());
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) noexcept override {
    if (settings == nullptr) return E_POINTER;
    *settings = nullptr;
    if (HRESULT state = usable(); FAILED(state)) return state;
    *settings = ComPtr<ICoreWebView2Settings>(m_settings).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) noexcept override {
    return out_string(m_source, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) noexcept override {
    if (uri == nullptr) return E_POINTER;
    if (HRESULT state = usable(); FAILED(state)) return state;
    m_source = uri;
    const bool intercepted = intercepts(engine_form(m_source), RequestSource{});
    record({{"event", "navigate"}, {"uri", to_utf8(uri)}, {"intercepted", intercepted}});
    // As the runtime does, later: the navigation starts, its document request goes through the
    // host's resource handlers (or to the network), and it completes.
    navigate_later(m_source, {{"cause", "navigation"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    if (html == nullptr) return E_POINTER;
    record({{"event", "navigate_to_string"}, {"html", text_or_null(html)}});
    // The string's document shows at about:blank once its navigation commits, later.
    navigate_later(L"about:blank", nullptr);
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
    if (HRESULT state = usable(); FAILED(state)) return state;
    if (injected_failure("AddScriptToExecuteOnDocumentCreated")) return E_FAIL;
    std::wstring id = L"script-" + std::to_wstring(++m_scripts);
    record({{"event", "add_script"}, {"id", to_utf8(id)}, {"script", to_utf8(script)}});
    if (handler != nullptr) {
      // The script can also fail to be added later, which only its completion says.
      const bool fails_later = injected_failure("AddScriptToExecuteOnDocumentCreated:completion");
      complete_later(
          HostRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::receive(
              handler, "add-script completion handler"),
          [id, fails_later](auto& done) {
            if (fails_later) {
              done.Invoke(E_FAIL, nullptr);
            } else {
              done.Invoke(S_OK, id.c_str());
            }
          });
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
    if (HRESULT state = usable(); FAILED(state)) return state;
    if (injected_failure("ExecuteScript")) return E_FAIL;
    // The script can also fail to run later, which only its completion says.
    const bool fails_later = injected_failure("ExecuteScript:completion");
    if (!fails_later) record({{"event", "execute_script"}, {"script", to_utf8(script)}});
    if (handler != nullptr) {
      complete_later(HostRef<ICoreWebView2ExecuteScriptCompletedHandler>::receive(
                         handler, "execute-script completion handler"),
                     [fails_later](auto& done) {
                       if (fails_later) {
                         done.Invoke(E_FAIL, nullptr);
                         return;
                       }
                       record({{"event", "execute_script_completed"}});
                       done.Invoke(S_OK, L"null");
                     });
    }
    return S_OK;
  }
  FAKE_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    record({{"event", "reload"}});
    // The document is requested again, later, as on a navigation; a document the host wrote has
    // no address to request.
    const bool web = m_source.starts_with(L"http://") || m_source.starts_with(L"https://");
    navigate_later(m_source, web ? Json{{"cause", "reload"}} : Json(nullptr));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    record({{"event", "post_web_message_json"}, {"message", text_or_null(json)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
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
    if (HRESULT state = usable(); FAILED(state)) return state;
    m_filters.push_back({uri, context, legacy_kinds});
    record(
        {{"event", "add_filter"}, {"uri", to_utf8(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
    if (uri == nullptr) return E_POINTER;
    std::erase_if(m_filters, [&](const Filter& filter) {
      return filter.uri == uri && filter.context == context && filter.kinds == legacy_kinds;
    });
    record({{"event", "remove_filter"},
            {"uri", to_utf8(uri)},
            {"context", static_cast<int>(context)}});
    return S_OK;
  }
  FAKE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  FAKE_UNUSED(add_WebResourceResponseReceived,
              ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_WebResourceResponseReceived, EventRegistrationToken)
  FAKE_UNUSED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  FAKE_UNUSED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_DOMContentLoaded, EventRegistrationToken)
  FAKE_UNUSED(get_CookieManager, ICoreWebView2CookieManager**)
  FAKE_UNUSED(get_Environment, ICoreWebView2Environment**)
  FAKE_UNUSED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  FAKE_UNUSED(Resume)
  FAKE_UNUSED(get_IsSuspended, BOOL*)
  FAKE_UNUSED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR,
              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  FAKE_UNUSED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  FAKE_UNUSED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_FrameCreated, EventRegistrationToken)
  FAKE_UNUSED(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_DownloadStarting, EventRegistrationToken)
  FAKE_UNUSED(add_ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_ClientCertificateRequested, EventRegistrationToken)
  FAKE_UNUSED(OpenTaskManagerWindow)
  FAKE_UNUSED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*,
              ICoreWebView2PrintToPdfCompletedHandler*)
  FAKE_UNUSED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_IsMutedChanged, EventRegistrationToken)
  FAKE_UNUSED(get_IsMuted, BOOL*)
  FAKE_UNUSED(put_IsMuted, BOOL)
  FAKE_UNUSED(add_IsDocumentPlayingAudioChanged,
              ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
  FAKE_UNUSED(get_IsDocumentPlayingAudio, BOOL*)
  FAKE_UNUSED(add_IsDefaultDownloadDialogOpenChanged,
              ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
  FAKE_UNUSED(get_IsDefaultDownloadDialogOpen, BOOL*)
  FAKE_UNUSED(OpenDefaultDownloadDialog)
  FAKE_UNUSED(CloseDefaultDownloadDialog)
  FAKE_UNUSED(get_DefaultDownloadDialogCornerAlignment,
              COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
  FAKE_UNUSED(put_DefaultDownloadDialogCornerAlignment,
              COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
  FAKE_UNUSED(get_DefaultDownloadDialogMargin, POINT*)
  FAKE_UNUSED(put_DefaultDownloadDialogMargin, POINT)
  FAKE_UNUSED(add_BasicAuthenticationRequested,
              ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_BasicAuthenticationRequested, EventRegistrationToken)
  FAKE_UNUSED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
              ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  FAKE_UNUSED(add_ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_ContextMenuRequested, EventRegistrationToken)
  FAKE_UNUSED(add_StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_StatusBarTextChanged, EventRegistrationToken)
  FAKE_UNUSED(get_StatusBarText, LPWSTR*)
  FAKE_UNUSED(get_Profile, ICoreWebView2Profile**)
  FAKE_UNUSED(add_ServerCertificateErrorDetected,
              ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_ServerCertificateErrorDetected, EventRegistrationToken)
  FAKE_UNUSED(ClearServerCertificateErrorActions,
              ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
  FAKE_UNUSED(add_FaviconChanged, ICoreWebView2FaviconChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_FaviconChanged, EventRegistrationToken)
  FAKE_UNUSED(get_FaviconUri, LPWSTR*)
  FAKE_UNUSED(GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
              ICoreWebView2GetFaviconCompletedHandler*)
  FAKE_UNUSED(Print, ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*)
  FAKE_UNUSED(ShowPrintUI, COREWEBVIEW2_PRINT_DIALOG_KIND)
  FAKE_UNUSED(PrintToPdfStream, ICoreWebView2PrintSettings*,
              ICoreWebView2PrintToPdfStreamCompletedHandler*)
  FAKE_UNUSED(PostSharedBufferToScript, ICoreWebView2SharedBuffer*,
              COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR)
  FAKE_UNUSED(add_LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_LaunchingExternalUriScheme, EventRegistrationToken)
  FAKE_UNUSED(get_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*)
  FAKE_UNUSED(put_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
  FAKE_UNUSED(get_FrameId, UINT32*)
  FAKE_UNUSED(ExecuteScriptWithResult, LPCWSTR,
              ICoreWebView2ExecuteScriptWithResultCompletedHandler*)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) noexcept override {
    if (uri == nullptr) return E_POINTER;
    if (HRESULT state = usable(); FAILED(state)) return state;
    m_filters.push_back({uri, context, static_cast<std::uint32_t>(kinds)});
    record({{"event", "add_filter"},
            {"uri", to_utf8(uri)},
            {"context", static_cast<int>(context)},
            {"source_kinds", static_cast<std::uint32_t>(kinds)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) noexcept override {
    if (uri == nullptr) return E_POINTER;
    std::erase_if(m_filters, [&](const Filter& filter) {
      return filter.uri == uri && filter.context == context &&
             filter.kinds == static_cast<std::uint32_t>(kinds);
    });
    record({{"event", "remove_filter"},
            {"uri", to_utf8(uri)},
            {"context", static_cast<int>(context)},
            {"source_kinds", static_cast<std::uint32_t>(kinds)}});
    return S_OK;
  }

  // A closed web view raises nothing more and lets go of the host's handlers.
  void close() noexcept {
    m_closed = true;
    m_events.clear();
  }
  HRESULT usable() const noexcept {
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
    return m_closed || !browser_running(m_generation) ? invalid_state : S_OK;
  }
  // How many navigations have started: a new one replaces the page's renderer.
  UINT64 navigations() const noexcept { return m_navigations; }

  void deliver_resource(Json report, const std::wstring& uri, RequestFaults faults = {},
                        RequestSource source = {}) {
    const std::wstring requested = engine_form(uri);
    report["source_kind"] = static_cast<std::uint32_t>(source.kind);
    report["cross_origin_frame"] = source.cross_origin_frame;
    if (!intercepts(requested, source)) {
      report["event"] = "network_request";
      report["uri"] = to_utf8(requested);
      report["intercepted"] = false;
      record(std::move(report));
      return;
    }
    report["intercepted"] = true;
    deliver_resource_request(this, m_events, requested, std::move(report), faults);
  }
  void deliver_message(const std::wstring& source, const Json& message) {
    deliver_web_message(this, m_events, source, message);
  }
  void request_new_window(const std::wstring& uri) { deliver_new_window(this, m_events, uri); }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    deliver_process_failed(this, m_events, kind);
  }
  void navigate_and_complete(const std::wstring& uri, bool success,
                             COREWEBVIEW2_WEB_ERROR_STATUS status, const Json& op_id) {
    deliver_navigation(this, m_events, ++m_navigations, uri, success, status, op_id,
                       [self = ComPtr<WebView>::retain(this), uri] { self->m_source = uri; });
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
  // A filter of AddWebResourceRequestedFilter: it sees only what documents of the top frame and
  // of its same-origin frames ask for.
  static constexpr std::uint32_t legacy_kinds = 0;
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    std::uint32_t kinds;  // legacy_kinds, or the source kinds it was added with
  };

  static HRESULT no(BOOL* value) noexcept {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  // Requests of workers and of cross-origin frames are raised only through filters with source
  // kinds, as the runtime raises them.
  bool intercepts(std::wstring_view uri, RequestSource source) const {
    for (const auto& filter : m_filters) {
      const bool sees =
          filter.kinds == legacy_kinds
              ? source.kind == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT &&
                    !source.cross_origin_frame
              : (filter.kinds & static_cast<std::uint32_t>(source.kind)) != 0;
      if (sees && filter_matches(filter.uri, uri)) return true;
    }
    return false;
  }

  // A navigation of the host's own (Navigate, NavigateToString, Reload), raised from the message
  // loop: NavigationStarting, then, unless a handler cancelled it, the document's request (when
  // `request` is a report for it) and NavigationCompleted.
  void navigate_later(std::wstring uri, Json request) {
    post_later(
        [self = ComPtr<WebView>::retain(this), uri = std::move(uri), request = std::move(request)] {
          if (FAILED(self->usable())) return;
          auto committed = [self, uri, request] {
            if (FAILED(self->usable())) return;
            self->m_source = uri;
            if (!request.is_null()) self->deliver_resource(request, uri);
          };
          deliver_navigation(self.get(), self->m_events, ++self->m_navigations, uri, true,
                             COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, Json(), committed);
        });
  }

  int m_generation;
  DWORD m_thread = GetCurrentThreadId();
  bool m_closed = false;
  EventTable m_events{"ICoreWebView2"};
  ComPtr<Settings> m_settings = make<Settings>();
  std::vector<Filter> m_filters;
  std::wstring m_source = L"about:blank";
  std::wstring m_title;
  int m_scripts = 0;
  UINT64 m_navigations = 0;
};

// ---- Drops ----
// The runtime registers a drop target of its own on each window it makes in the host's window,
// and the page gets what is dropped there unless the host turned external drops off. A test drops
// through whatever target the window holds when the drop comes, as the system's drag loop does.

// What the page's drop targets share with their controller.
struct PageDrops {
  bool allow_external = true;
};

class PageDropTarget final : public Object<IDropTarget> {
 public:
  static constexpr const char* interface_name = "IDropTarget (the page's)";
  explicit PageDropTarget(std::shared_ptr<PageDrops> drops) : m_drops(std::move(drops)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL,
                                      DWORD* effect) noexcept override {
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) noexcept override {
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL,
                                 DWORD* effect) noexcept override {
    if (m_drops->allow_external) {
      FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      // The page's scripts get a drop event (a link dropped would navigate the page).
      record({{"event", "page_drop"},
              {"files", data != nullptr && data->QueryGetData(&files) == S_OK}});
    }
    return answer(effect);
  }

 private:
  HRESULT answer(DWORD* effect) const noexcept {
    if (effect != nullptr) *effect = m_drops->allow_external ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  std::shared_ptr<PageDrops> m_drops;
};

// What is dragged: a file from a file manager, or a link from another browser.
class DragData final : public Object<IDataObject> {
 public:
  static constexpr const char* interface_name = "IDataObject (a drag)";
  explicit DragData(bool files) : m_files(files) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) noexcept override {
    // The stand-in's pages need no content; a host that reads it reads what was dropped.
    record({{"event", "drop_data_read"}});
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) noexcept override {
    record({{"event", "drop_data_read"}});
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) noexcept override {
    if (format == nullptr) return E_POINTER;
    const CLIPFORMAT wanted = m_files ? CF_HDROP : CF_UNICODETEXT;
    return format->cfFormat == wanted ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) noexcept override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) noexcept override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) noexcept override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) noexcept override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) noexcept override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  bool m_files;
};

// The drop target the system would call for `window`: whatever is registered there now.
IDropTarget* registered_drop_target(HWND window) {
  return static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface"));
}

constexpr wchar_t child_class[] = L"ZevFakeWebView2Child";
// How often the runtime reports a renderer that still hangs.
constexpr UINT_PTR hang_timer = 1;
constexpr UINT hang_report_ms = 5000;
constexpr wchar_t watcher_class[] = L"ZevFakeWebView2Creation";

class Controller;

std::vector<Controller*>& live_controllers() {
  static std::vector<Controller*> list;
  return list;
}

// The window the host last asked for a controller in.
HWND& last_parent() {
  static HWND parent = nullptr;
  return parent;
}

HWND root_of(HWND window) {
  return window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
}

COREWEBVIEW2_COLOR& starting_background() {
  static COREWEBVIEW2_COLOR color{255, 255, 255, 255};
  return color;
}

std::string color_text(COLORREF color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color),
                GetBValue(color));
  return text;
}

// The colour `window` paints its background with, asked on a memory DC.
std::string erase_color(HWND window) {
  if (window == nullptr) return "";
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Magenta first: a window that paints nothing shows it.
  RECT all{0, 0, 16, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, magenta);
  DeleteObject(magenta);
  SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const COLORREF color = GetPixel(dc, 8, 8);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return color_text(color);
}

// The picture the system shows for a window at one size: the icon it was sent, else its
// class's; the pixels as RGBA in hex, rows from the top.
Json window_icon(HWND window, bool small) {
  auto icon =
      reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, small ? ICON_SMALL : ICON_BIG, 0));
  if (icon == nullptr) {
    icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, small ? GCLP_HICONSM : GCLP_HICON));
  }
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return nullptr;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = bitmap.bmWidth;
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::string bgra(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0');
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight),
                             bgra.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (rows != bitmap.bmHeight) return nullptr;
  std::string rgba;
  rgba.reserve(bgra.size() * 2);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    for (std::size_t channel : {2, 1, 0, 3}) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bgra[i + channel]));
      rgba += hex;
    }
  }
  return {{"width", bitmap.bmWidth}, {"height", bitmap.bmHeight}, {"rgba", rgba}};
}

std::string class_of(HWND window) {
  if (window == nullptr) return "";
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return to_utf8(name);
}

// "Another application", whose window the user switches to; made early in the
// "activation_refused" mode, and handed to the controller made next.
HWND& other_application() {
  static HWND window = nullptr;
  return window;
}

HWND activate_other_application(HWND window) {
  if (window == nullptr) {
    window = CreateWindowExW(0, L"STATIC", L"another application", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             20, 20, 300, 200, nullptr, nullptr, module_instance(), nullptr);
  }
  SetForegroundWindow(window);
  SetActiveWindow(window);
  SetFocus(window);
  return window;
}

class Controller final : public Object<ICoreWebView2Controller4> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Controller";

  Controller(ComPtr<ICoreWebView2Environment> environment, int generation, HWND parent)
      : m_environment(std::move(environment)),
        m_generation(generation),
        m_webview(make<WebView>(generation)),
        m_parent(parent) {
    register_window_class(child_class, child_proc, GetStockObject(NULL_BRUSH));
    m_child = make_page_window(WS_VISIBLE);
    live_controllers().push_back(this);
    // The web view's first frame, before the host holds the controller and could set anything.
    record({{"event", "first_frame"}, {"color", erase_color(m_child)}});
  }
  ~Controller() override { close(); }

  // A runtime older than AllowExternalDrop ("no_controller4").
  bool hides(REFIID iid) const noexcept override {
    return mode("no_controller4") &&
           IsEqualIID(iid, shell::win32::iid_of<ICoreWebView2Controller4>());
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) noexcept override {
    if (visible == nullptr) return E_POINTER;
    *visible = m_visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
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
    if (HRESULT state = usable(); FAILED(state)) return state;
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
    if (HRESULT state = usable(); FAILED(state)) return state;
    m_zoom = zoom;
    record({{"event", "controller_zoom"}, {"value", zoom}});
    return S_OK;
  }
  FAKE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) noexcept override {
    if (HRESULT state = put_ZoomFactor(zoom); FAILED(state)) return state;
    return put_Bounds(bounds);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    record({{"event", "controller_move_focus"}, {"reason", static_cast<int>(reason)}});
    if (m_child == nullptr) return S_OK;
    m_moving_focus = true;
    if (GetFocus() == m_child) {
      m_page_focused = true;
    } else {
      SetFocus(m_child);
    }
    m_moving_focus = false;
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
    if (HRESULT state = usable(); FAILED(state)) return state;
    if (!IsWindow(parent)) return E_INVALIDARG;
    m_parent = parent;
    if (m_child != nullptr) SetParent(m_child, parent);
    record({{"event", "controller_parent_changed"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    ++m_position_notices;
    record({{"event", "parent_position_notified"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() noexcept override {
    if (!m_closed) record({{"event", "controller_closed"}});
    close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) noexcept override {
    if (webview == nullptr) return E_POINTER;
    *webview = nullptr;
    if (HRESULT state = usable(); FAILED(state)) return state;
    *webview = ComPtr<ICoreWebView2>(m_webview).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) noexcept override {
    if (color == nullptr) return E_POINTER;
    *color = m_background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    // The runtime takes a transparent or an opaque colour, nothing between.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    m_background = color;
    if (m_child != nullptr) InvalidateRect(m_child, nullptr, TRUE);
    record({{"event", "controller_background"}, {"argb", {color.A, color.R, color.G, color.B}}});
    return S_OK;
  }

  FAKE_UNUSED(get_RasterizationScale, double*)
  FAKE_UNUSED(put_RasterizationScale, double)
  FAKE_UNUSED(get_ShouldDetectMonitorScaleChanges, BOOL*)
  FAKE_UNUSED(put_ShouldDetectMonitorScaleChanges, BOOL)
  FAKE_UNUSED(add_RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_RasterizationScaleChanged, EventRegistrationToken)
  FAKE_UNUSED(get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
  FAKE_UNUSED(put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) noexcept override {
    if (value == nullptr) return E_POINTER;
    *value = m_drops->allow_external ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) noexcept override {
    if (HRESULT state = usable(); FAILED(state)) return state;
    m_drops->allow_external = value != FALSE;
    record({{"event", "allow_external_drop"}, {"value", value != FALSE}});
    return S_OK;
  }

  HRESULT usable() const noexcept {
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
    return m_closed || !browser_running(m_generation) ? invalid_state : S_OK;
  }
  bool current() const noexcept { return SUCCEEDED(usable()); }
  // The host has this controller from here on.
  void delivered() noexcept { m_delivered = true; }
  // The browser process went: its windows in ours go with it, and the web view dies.
  void lose_browser() {
    m_browser_gone = true;
    revoke_drop_targets(false);
    destroy_child();
    m_webview->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  }

  // The operations of the control file that act on the current web view; false for others.
  bool run(const std::string& name, const Json& op);

 private:
  using Operation = void (Controller::*)(const Json& op);
  static const std::map<std::string, Operation, std::less<>>& operations();

  void op_resource(const Json& op);
  void op_message(const Json& op);
  void op_messages(const Json& op);
  void op_new_window(const Json& op);
  void op_navigation(const Json& op);
  void op_title(const Json& op);
  void op_geometry(const Json& op);
  void op_settings(const Json& op);
  void op_key(const Json& op);
  void op_switch_away(const Json& op);
  void op_switch_back(const Json& op);
  void op_minimize(const Json& op);
  void op_restore(const Json& op);
  void op_move(const Json& op);
  void op_background(const Json& op);
  void op_renderer_exit(const Json& op);
  void op_process_failed(const Json& op);
  void op_page_window(const Json& op);
  void op_drop(const Json& op);
  void op_hang(const Json& op);
  void op_recover(const Json& op);
  // One more report of the hanging renderer; none once a navigation replaced it.
  void report_hang() noexcept;
  void end_hang(const char* how) noexcept;

  // A window of the runtime's in the host's window, with the runtime's own drop target on it.
  HWND make_page_window(DWORD visible) {
    HWND window =
        CreateWindowExW(0, child_class, L"stand-in web view", WS_CHILD | WS_CLIPSIBLINGS | visible,
                        0, 0, 0, 0, m_parent, nullptr, module_instance(), nullptr);
    if (window == nullptr) return nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const HRESULT registered = RegisterDragDrop(window, m_page_drop_target.get());
    if (FAILED(registered)) {
      record({{"event", "stand_in_error"},
              {"where", "RegisterDragDrop"},
              {"hresult", static_cast<std::uint32_t>(registered)}});
    }
    return window;
  }
  std::vector<HWND> page_windows() const {
    std::vector<HWND> windows = m_later_windows;
    if (m_child != nullptr) windows.insert(windows.begin(), m_child);
    return windows;
  }

  static void register_window_class(const wchar_t* name, WNDPROC procedure, HGDIOBJ brush) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = module_instance();
    window_class.hbrBackground = static_cast<HBRUSH>(brush);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);  // fails harmlessly when already registered
  }
  static LRESULT CALLBACK child_proc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept;
  LRESULT child_message(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  static Json rect_json(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
  HWND root() const noexcept { return root_of(m_parent); }
  // Where the window, the web view and the focus stand after an operation.
  void record_state(const char* event, const Json& op) const {
    record({{"event", event},
            {"id", op.value("id", Json())},
            {"iconic", IsIconic(root()) != FALSE},
            {"active_is_host", GetActiveWindow() == root()},
            {"controller_visible", m_visible},
            {"page_focused", m_page_focused}});
  }
  // The runtime takes its own drop targets off its windows before they go. One of the host's
  // still there is the host's fault once it closes the controller; when the browser process
  // died, the system tidies up after it.
  void revoke_drop_targets(bool host_closes) noexcept {
    for (HWND window : page_windows()) {
      IDropTarget* target = registered_drop_target(window);
      if (target == nullptr) continue;
      if (host_closes && target != m_page_drop_target.get()) {
        violation("the host's drop target was still registered on the web view's window at Close");
      }
      RevokeDragDrop(window);
    }
  }
  // The windows go as windows go: their WM_DESTROY sees what is still on them.
  void destroy_child() noexcept {
    for (HWND window : page_windows()) DestroyWindow(window);
    m_child = nullptr;
    m_later_windows.clear();
  }
  void close() noexcept {
    const bool was_open = !m_closed;
    m_closed = true;
    if (was_open && !m_browser_gone) revoke_drop_targets(true);
    destroy_child();
    if (m_other_window != nullptr) DestroyWindow(std::exchange(m_other_window, nullptr));
    m_webview->close();
    std::erase(live_controllers(), this);
  }

  ComPtr<ICoreWebView2Environment> m_environment;
  int m_generation;
  DWORD m_thread = GetCurrentThreadId();
  ComPtr<WebView> m_webview;
  HWND m_parent;
  HWND m_child = nullptr;
  bool m_hanging = false;
  std::chrono::steady_clock::time_point m_hang_began{};
  UINT64 m_hang_navigations = 0;      // the navigations started when the hang began
  std::vector<HWND> m_later_windows;  // made by "page_window", after the first
  std::shared_ptr<PageDrops> m_drops = std::make_shared<PageDrops>();
  ComPtr<PageDropTarget> m_page_drop_target = make<PageDropTarget>(m_drops);
  // "another application", for switching away
  HWND m_other_window = std::exchange(other_application(), nullptr);
  RECT m_bounds{};
  double m_zoom = 1.0;
  bool m_visible = true;
  bool m_closed = false;
  bool m_delivered = false;
  bool m_browser_gone = false;
  bool m_moving_focus = false;
  bool m_page_focused = false;
  bool m_key_reached_page = false;
  int m_position_notices = 0;
  COREWEBVIEW2_COLOR m_background = starting_background();
  EventTable m_events{"ICoreWebView2Controller"};
};

LRESULT CALLBACK Controller::child_proc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
  auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (controller != nullptr) return controller->child_message(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Controller::child_message(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  const HWND window = m_child;
  switch (message) {
    case WM_SETFOCUS:
      // The page's own window lives in the browser process: focus given any other way stays
      // outside the page.
      m_page_focused = m_moving_focus;
      if (!m_moving_focus) record({{"event", "focus_without_move_focus"}});
      return 0;
    case WM_KILLFOCUS:
      m_page_focused = false;
      return 0;
    case WM_CHAR:
      if (m_page_focused) {
        m_key_reached_page = true;
        record({{"event", "page_key"}, {"char", static_cast<int>(wparam)}});
      }
      return 0;
    case WM_TIMER:
      if (wparam == hang_timer) report_hang();
      return 0;
    case WM_ERASEBKGND: {
      // Before a page paints, the web view shows its default background colour; a transparent
      // one leaves what is beneath.
      if (m_background.A == 0) return 1;
      // All the device context asks for: a frame drawn before the web view has its size too.
      const auto dc = reinterpret_cast<HDC>(wparam);
      RECT asked{};
      GetClipBox(dc, &asked);
      HBRUSH brush = CreateSolidBrush(RGB(m_background.R, m_background.G, m_background.B));
      FillRect(dc, &asked, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_DESTROY:
      // The host's window is going while the host still has this controller open: the host
      // should have closed it (and revoked its drop target) on its own WM_DESTROY.
      if (m_delivered && !m_closed && !m_browser_gone) {
        violation("the host's window was destroyed before the controller was closed");
      }
      // The runtime takes its own drop target off a window that goes; the host's must be gone.
      if (IDropTarget* target = registered_drop_target(window); target != nullptr) {
        if (target != m_page_drop_target.get()) {
          violation(
              "the host's drop target was still registered on the web view's window when "
              "it went");
        }
        RevokeDragDrop(window);
      }
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (m_child == window) m_child = nullptr;
      std::erase(m_later_windows, window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

const std::map<std::string, Controller::Operation, std::less<>>& Controller::operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"resource", &Controller::op_resource},
      {"message", &Controller::op_message},
      {"messages", &Controller::op_messages},
      {"new_window", &Controller::op_new_window},
      {"navigation", &Controller::op_navigation},
      {"title", &Controller::op_title},
      {"geometry", &Controller::op_geometry},
      {"settings", &Controller::op_settings},
      {"key", &Controller::op_key},
      {"switch_away", &Controller::op_switch_away},
      {"switch_back", &Controller::op_switch_back},
      {"minimize", &Controller::op_minimize},
      {"restore", &Controller::op_restore},
      {"move", &Controller::op_move},
      {"background", &Controller::op_background},
      {"renderer_exit", &Controller::op_renderer_exit},
      {"process_failed", &Controller::op_process_failed},
      {"page_window", &Controller::op_page_window},
      {"drop", &Controller::op_drop},
      {"hang", &Controller::op_hang},
      {"recover", &Controller::op_recover},
  };
  return table;
}

bool Controller::run(const std::string& name, const Json& op) {
  const auto found = operations().find(name);
  if (found == operations().end()) return false;
  // What a handler does may release the controller; keep it for the operation.
  auto keep = ComPtr<Controller>::retain(this);
  (this->*found->second)(op);
  return true;
}

void Controller::op_resource(const Json& op) {
  RequestFaults faults;
  faults.uri_fails = op.value("uri_fails", false);
  faults.allocations_fail = op.value("fail_allocations", false);
  RequestSource source;
  source.kind = static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(
      op.value("source_kind", static_cast<std::uint32_t>(source.kind)));
  source.cross_origin_frame = op.value("cross_origin_frame", false);
  m_webview->deliver_resource({{"cause", "control"}, {"id", op.value("id", Json())}},
                              to_wide(op.at("uri").get<std::string>()), faults, source);
}

void Controller::op_message(const Json& op) {
  m_webview->deliver_message(to_wide(op.at("source").get<std::string>()), op.at("message"));
}

// Back to back, as messages that reach the host within one turn of its loop.
void Controller::op_messages(const Json& op) {
  for (const Json& item : op.at("items")) {
    m_webview->deliver_message(to_wide(item.at("source").get<std::string>()), item.at("message"));
  }
}

void Controller::op_new_window(const Json& op) {
  m_webview->request_new_window(to_wide(op.at("uri").get<std::string>()));
}

// A main-frame navigation that succeeds or fails as the operation says.
void Controller::op_navigation(const Json& op) {
  m_webview->navigate_and_complete(
      to_wide(op.at("uri").get<std::string>()), op.at("is_success").get<bool>(),
      static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(op.at("web_error_status").get<int>()),
      op.value("id", Json()));
}

void Controller::op_title(const Json& op) {
  std::size_t handlers = m_webview->change_title(to_wide(op.at("title").get<std::string>()));
  // Read the window title only after anything the host posted in reaction has run.
  post_later([root = root(), handlers, id = op.value("id", Json())] {
    wchar_t title[512] = {};
    GetWindowTextW(root, title, 512);
    record({{"event", "title_result"},
            {"id", id},
            {"handlers", handlers},
            {"window_title", to_utf8(title)}});
  });
}

void Controller::op_geometry(const Json& op) {
  const HWND root = this->root();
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
  record({{"event", "geometry"},
          {"id", op.value("id", Json())},
          {"title", to_utf8(title)},
          {"client", {client.right - client.left, client.bottom - client.top}},
          {"window", rect_json(frame)},
          {"parent_client", {parent_client.right, parent_client.bottom}},
          {"webview_rect", rect_json(child)},
          // Whether someone registered a drop target on the web view's window (OLE keeps it there).
          {"webview_drop_target",
           m_child != nullptr && GetPropW(m_child, L"OleDropTargetInterface") != nullptr},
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
          {"foreground", GetForegroundWindow() == root},
          {"icon", window_icon(root, false)},
          {"small_icon", window_icon(root, true)}});
}

void Controller::op_settings(const Json& op) {
  record(
      {{"event", "settings"}, {"id", op.value("id", Json())}, {"values", m_webview->settings()}});
}

// A key press goes where the keyboard focus is; the page sees it only when the focus is its own.
void Controller::op_key(const Json& op) {
  const HWND focus = GetFocus();
  m_key_reached_page = false;
  if (focus != nullptr) PostMessageW(focus, WM_CHAR, L'k', 1);
  auto keep = ComPtr<Controller>::retain(this);
  post_later([keep, focus = class_of(focus), id = op.value("id", Json())] {
    record({{"event", "key_result"},
            {"id", id},
            {"focus", focus},
            {"reached_page", keep->m_key_reached_page}});
  });
}

// The user switches to another application's window.
void Controller::op_switch_away(const Json& op) {
  m_other_window = activate_other_application(m_other_window);
  record_state("switched_away", op);
}

// ... and back to the host's window.
void Controller::op_switch_back(const Json& op) {
  SetForegroundWindow(root());
  SetActiveWindow(root());
  if (m_other_window != nullptr) DestroyWindow(std::exchange(m_other_window, nullptr));
  record_state("switched_back", op);
}

void Controller::op_minimize(const Json& op) {
  ShowWindow(root(), SW_MINIMIZE);
  record_state("minimized", op);
}

void Controller::op_restore(const Json& op) {
  ShowWindow(root(), SW_RESTORE);
  record_state("restored", op);
}

void Controller::op_move(const Json& op) {
  RECT frame{};
  GetWindowRect(root(), &frame);
  const int before = m_position_notices;
  SetWindowPos(root(), nullptr, frame.left + 40, frame.top + 30, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  record({{"event", "moved"},
          {"id", op.value("id", Json())},
          {"notices", m_position_notices - before}});
}

// What shows before the page paints: the host window's own background, and the web view's.
void Controller::op_background(const Json& op) {
  const auto style = static_cast<DWORD>(GetWindowLongW(m_parent, GWL_STYLE));
  record({{"event", "background"},
          {"id", op.value("id", Json())},
          {"window_erase", erase_color(m_parent)},
          {"web_view_erase", erase_color(m_child)},
          {"clips_children", (style & WS_CLIPCHILDREN) != 0}});
}

void Controller::op_renderer_exit(const Json&) {
  m_webview->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

// Another of the runtime's processes fails, `times` times in a row (a hanging renderer is
// reported again and again). The browser process ends only through "browser_exit", which takes
// the web view with it.
void Controller::op_process_failed(const Json& op) {
  const int kind = op.at("kind").get<int>();
  if (kind < COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
      kind > COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED) {
    record({{"event", "stand_in_error"}, {"where", "process_failed"}, {"kind", kind}});
    return;
  }
  for (int i = op.value("times", 1); i > 0; --i) {
    m_webview->process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
  }
}

// The runtime makes another window in the host's (as when a page's renderer is replaced).
void Controller::op_page_window(const Json& op) {
  HWND window = make_page_window(0);
  if (window != nullptr) m_later_windows.push_back(window);
  record({{"event", "page_window_made"}, {"id", op.value("id", Json())}});
}

// The user drops a file ("kind": "file") or a link ("link") on a window of the web view (the
// first, or the later one "later" says), through whatever drop target is registered there.
void Controller::op_drop(const Json& op) {
  const bool files = op.value("kind", "file") == "file";
  const bool later = op.value("later", false);
  HWND window = later ? (m_later_windows.empty() ? nullptr : m_later_windows.back()) : m_child;
  IDropTarget* target = window != nullptr ? registered_drop_target(window) : nullptr;
  Json result = {{"event", "drop_result"},
                 {"id", op.value("id", Json())},
                 {"target", target == nullptr                    ? "none"
                            : target == m_page_drop_target.get() ? "runtime"
                                                                 : "host"}};
  if (target != nullptr) {
    auto keep = ComPtr<IDropTarget>::retain(target);
    auto data = make<DragData>(files);
    POINT point{10, 10};
    ClientToScreen(window, &point);
    const POINTL at{point.x, point.y};
    DWORD entered = DROPEFFECT_COPY | DROPEFFECT_LINK;
    DWORD dropped = DROPEFFECT_COPY | DROPEFFECT_LINK;
    keep->DragEnter(data.get(), MK_LBUTTON, at, &entered);
    DWORD over = entered;
    keep->DragOver(MK_LBUTTON, at, &over);
    keep->Drop(data.get(), 0, at, &dropped);
    result["enter_effect"] = entered;
    result["drop_effect"] = dropped;
  }
  record(std::move(result));
}

// The page's renderer stops answering: the runtime reports it at once and again every
// hang_report_ms while it hangs. It hangs until "recover", or until a navigation (the host's
// Reload among them) replaces it.
void Controller::op_hang(const Json&) {
  if (m_child == nullptr || m_hanging) return;
  m_hanging = true;
  m_hang_began = std::chrono::steady_clock::now();
  m_hang_navigations = m_webview->navigations();
  SetTimer(m_child, hang_timer, hang_report_ms, nullptr);
  report_hang();
}

void Controller::op_recover(const Json&) {
  end_hang("recovered");
}

void Controller::report_hang() noexcept {
  if (!m_hanging) return;
  if (m_webview->navigations() != m_hang_navigations || !current()) {
    end_hang("replaced");
    return;
  }
  const std::chrono::duration<double> hanging = std::chrono::steady_clock::now() - m_hang_began;
  record({{"event", "unresponsive_report"}, {"seconds", hanging.count()}});
  auto keep = ComPtr<Controller>::retain(this);
  m_webview->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
}

void Controller::end_hang(const char* how) noexcept {
  if (!std::exchange(m_hanging, false)) return;
  if (m_child != nullptr) KillTimer(m_child, hang_timer);
  record({{"event", "hang_ended"}, {"how", how}});
}

// A controller being made: it completes from the message loop, or with E_ABORT the moment its
// parent window is destroyed (the real runtime has been seen to do that during DestroyWindow).
struct Creation {
  ComPtr<ICoreWebView2Environment> environment;
  int generation = 0;
  HWND parent = nullptr;
  HostRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
  HRESULT refusal = S_OK;
  HWND watcher = nullptr;
  bool resolved = false;
};

std::vector<std::unique_ptr<Creation>>& creations() {
  static std::vector<std::unique_ptr<Creation>> list;
  return list;
}

// Ends the creation: from here on its completion handler is called as arranged, and nothing the
// creation held is kept.
void resolve(Creation& creation) {
  creation.resolved = true;
  if (creation.watcher != nullptr) {
    SetWindowLongPtrW(creation.watcher, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(creation.watcher, nullptr));
  }
  creation.environment = nullptr;
  creation.done = {};
}

ComPtr<Controller> make_controller_now(Creation& creation) {
  return make<Controller>(creation.environment, creation.generation, creation.parent);
}

void complete_with(HostRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done,
                   ComPtr<Controller> controller) {
  complete_later(std::move(done), [controller](auto& handler) {
    controller->delivered();
    handler.Invoke(S_OK, controller.get());
  });
}

void finish(Creation& creation) {
  if (creation.resolved) return;
  auto done = creation.done;
  HRESULT failure = creation.refusal;
  if (SUCCEEDED(failure) && !IsWindow(creation.parent)) failure = E_ABORT;
  if (SUCCEEDED(failure) && !browser_running(creation.generation)) failure = invalid_state;
  if (FAILED(failure)) {
    resolve(creation);
    complete_later(std::move(done), [failure](auto& handler) { handler.Invoke(failure, nullptr); });
    return;
  }
  auto controller = make_controller_now(creation);
  resolve(creation);
  complete_with(std::move(done), std::move(controller));
}

LRESULT CALLBACK watcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* creation = reinterpret_cast<Creation*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_DESTROY && creation != nullptr && !creation->resolved) {
    // The parent is being destroyed with the controller still on its way.
    auto done = creation->done;
    creation->watcher = nullptr;
    resolve(*creation);
    record({{"event", "controller_creation_aborted"}});
    done->Invoke(E_ABORT, nullptr);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Controller* current_controller() {
  for (auto it = live_controllers().rbegin(); it != live_controllers().rend(); ++it) {
    if ((*it)->current()) return *it;
  }
  return nullptr;
}

// The operations that act on the runtime rather than on one web view.
void op_close(const Json&) {
  if (HWND root = root_of(last_parent())) PostMessageW(root, WM_CLOSE, 0, 0);
}

void op_complete_controller(const Json& op) {
  for (auto& creation : creations()) {
    if (creation->resolved) continue;
    if (op.value("after_close", false)) {
      // The controller is ready and its completion on its way when the user closes the window:
      // the host gets it after its window is gone.
      auto done = creation->done;
      auto controller = make_controller_now(*creation);
      resolve(*creation);
      PostMessageW(root_of(creation->parent), WM_CLOSE, 0, 0);
      complete_with(std::move(done), std::move(controller));
    } else {
      finish(*creation);
    }
    return;
  }
  record({{"event", "stand_in_error"}, {"where", "complete_controller"}, {"what", "none pending"}});
}

// The user's session ends, or is asked whether it may: WM_QUERYENDSESSION ("phase": "query")
// or WM_ENDSESSION ("phase": "end", "ending": whether it really ends), sent to the host's window
// as the system sends them.
void op_end_session(const Json& op) {
  const HWND root = root_of(last_parent());
  const bool query = op.value("phase", "query") == "query";
  const bool ending = op.value("ending", true);
  record({{"event", query ? "query_end_session" : "end_session"},
          {"id", op.value("id", Json())},
          {"ending", ending}});
  const LRESULT answer =
      SendMessageW(root, query ? WM_QUERYENDSESSION : WM_ENDSESSION,
                   query ? 0 : static_cast<WPARAM>(ending ? TRUE : FALSE), ENDSESSION_LOGOFF);
  record({{"event", "end_session_answer"}, {"id", op.value("id", Json())}, {"answer", answer}});
}

void op_browser_exit(const Json& op) {
  std::vector<ComPtr<Controller>> affected;
  for (Controller* controller : live_controllers()) {
    if (controller->current()) affected.push_back(ComPtr<Controller>::retain(controller));
  }
  end_browser_process(op.value("restart_fails", false));
  for (const auto& controller : affected) controller->lose_browser();
}

}  // namespace

void create_controller(ComPtr<ICoreWebView2Environment> environment, int generation, HWND parent,
                       HostRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done,
                       HRESULT refusal) {
  last_parent() = parent;
  std::erase_if(creations(), [](const auto& creation) { return creation->resolved; });
  if (mode("activation_refused") && other_application() == nullptr) {
    // The host's window never became the active one: another application kept the foreground
    // (Windows' foreground lock), or the user went to one while the program started.
    other_application() = activate_other_application(nullptr);
    record(
        {{"event", "activation_refused"}, {"host_active", GetActiveWindow() == root_of(parent)}});
  }
  auto creation = std::make_unique<Creation>();
  creation->environment = std::move(environment);
  creation->generation = generation;
  creation->parent = parent;
  creation->done = std::move(done);
  creation->refusal = refusal;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = watcher_proc;
  window_class.hInstance = module_instance();
  window_class.lpszClassName = watcher_class;
  RegisterClassExW(&window_class);  // fails harmlessly when already registered
  creation->watcher = CreateWindowExW(0, watcher_class, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                      module_instance(), nullptr);
  SetWindowLongPtrW(creation->watcher, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation.get()));
  Creation* pending = creation.get();
  creations().push_back(std::move(creation));
  if (!mode("hold_controller")) {
    post_later([pending] {
      for (const auto& waiting : creations()) {
        if (waiting.get() == pending) finish(*waiting);
      }
    });
  }
}

void read_default_background() {
  COREWEBVIEW2_COLOR color{255, 255, 255, 255};
  const auto value = environment_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
  if (value && !value->empty()) {
    // Hexadecimal AARRGGBB, "0x" optional; with fewer than eight digits the alpha is 00.
    std::wstring_view digits(*value);
    if (digits.starts_with(L"0x") || digits.starts_with(L"0X")) digits.remove_prefix(2);
    unsigned long argb = 0;
    const bool hex = !digits.empty() && digits.size() <= 8 &&
                     digits.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring_view::npos;
    if (hex) argb = std::wcstoul(std::wstring(digits).c_str(), nullptr, 16);
    const auto alpha = static_cast<BYTE>(argb >> 24);
    if (!hex || (alpha != 0 && alpha != 255)) {
      violation("WEBVIEW2_DEFAULT_BACKGROUND_COLOR is not a colour the runtime accepts",
                {{"value", to_utf8(*value)}});
    } else {
      color = {alpha, static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
               static_cast<BYTE>(argb)};
    }
  }
  starting_background() = color;
  record({{"event", "default_background"}, {"argb", {color.A, color.R, color.G, color.B}}});
}

void forget_window_classes() noexcept {
  UnregisterClassW(child_class, module_instance());
  UnregisterClassW(watcher_class, module_instance());
}

void run_operation(const Json& op) {
  const std::string name = op.value("op", "");
  if (name == "close") return op_close(op);
  if (name == "fail_next") {
    return inject_failures(op.at("method").get<std::string>(), op.value("times", 1));
  }
  if (name == "complete_controller") return op_complete_controller(op);
  if (name == "browser_exit") return op_browser_exit(op);
  if (name == "end_session") return op_end_session(op);
  Controller* controller = current_controller();
  if (controller != nullptr && controller->run(name, op)) return;
  record({{"event", "stand_in_error"},
          {"where", "control"},
          {"unknown_op", name},
          {"web_view", controller != nullptr}});
}

}  // namespace fake
