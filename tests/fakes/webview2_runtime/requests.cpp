// Requests, responses, headers and event arguments of the stand-in runtime.
#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

// E_BOUNDS, which mingw's headers lack: the iterator has moved past the last header.
constexpr HRESULT bounds_error = static_cast<HRESULT>(0x8000000BL);

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// Names compare case-insensitively, one character at a time through towlower. The length check
// comes first, so std::equal never reads past b.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The iterator owns its own copy of the selected headers. m_at starts on the first one, so an
// empty list reports no current header from the start.
class HeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2HttpHeadersCollectionIterator";
  explicit HeaderIterator(Headers headers) : m_headers(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) noexcept override {
    // Reading past the end fails with bounds_error instead of returning strings.
    if (m_at >= m_headers.size()) return bounds_error;
    if (HRESULT hr = out_string(m_headers[m_at].first, name); FAILED(hr)) return hr;
    return out_string(m_headers[m_at].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) noexcept override {
    if (has == nullptr) return E_POINTER;
    *has = m_at < m_headers.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) noexcept override {
    if (has == nullptr) return E_POINTER;
    // MoveNext stops at the end. Calling it again there keeps m_at at size and keeps reporting
    // FALSE.
    if (m_at < m_headers.size()) ++m_at;
    *has = m_at < m_headers.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  Headers m_headers;
  std::size_t m_at = 0;
};

// An empty filter selects every header. Otherwise, matches are kept in their original order and
// duplicates survive: filtering "ACCEPT" over Accept and accept yields both.
HRESULT iterate(const Headers& headers, std::wstring_view only,
                ICoreWebView2HttpHeadersCollectionIterator** out) noexcept {
  if (out == nullptr) return E_POINTER;
  Headers chosen;
  for (const auto& header : headers) {
    if (only.empty() || same_name(header.first, only)) chosen.push_back(header);
  }
  *out = make<HeaderIterator>(std::move(chosen)).detach();
  return S_OK;
}

HRESULT find(const Headers& headers, LPCWSTR name, LPWSTR* value) noexcept {
  if (name == nullptr || value == nullptr) return E_POINTER;
  for (const auto& header : headers) {
    // The first matching header wins, so with duplicate names GetHeader sees only the earliest
    // one.
    if (same_name(header.first, name)) return out_string(header.second, value);
  }
  *value = nullptr;
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT contains(const Headers& headers, LPCWSTR name, BOOL* result) noexcept {
  if (name == nullptr || result == nullptr) return E_POINTER;
  *result = std::any_of(headers.begin(), headers.end(),
                        [&](const auto& header) { return same_name(header.first, name); });
  return S_OK;
}

class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2HttpRequestHeaders";
  explicit RequestHeaders(Headers headers) : m_headers(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) noexcept override {
    return find(m_headers, name, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) noexcept override {
    // Null is rejected here because iterate takes a wstring_view, which cannot be built from a
    // null pointer. An empty name returns all headers, since iterate treats an empty filter as
    // none.
    return name == nullptr ? E_POINTER : iterate(m_headers, name, out);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* result) noexcept override {
    return contains(m_headers, name, result);
  }
  FAKE_UNUSED(SetHeader, LPCWSTR, LPCWSTR)
  FAKE_UNUSED(RemoveHeader, LPCWSTR)
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) noexcept override {
    // The empty view selects every header.
    return iterate(m_headers, {}, out);
  }

 private:
  Headers m_headers;
};

class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2HttpResponseHeaders";
  explicit ResponseHeaders(Headers headers) : m_headers(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) noexcept override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Appending never replaces an existing header. A second header with the same name sits after
    // the first, and GetHeader keeps returning the first.
    m_headers.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* result) noexcept override {
    return contains(m_headers, name, result);
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) noexcept override {
    return find(m_headers, name, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) noexcept override {
    return name == nullptr ? E_POINTER : iterate(m_headers, name, out);
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) noexcept override {
    return iterate(m_headers, {}, out);
  }

 private:
  Headers m_headers;
};

// The runtime takes the header block of CreateWebResourceResponse as "Name: value" lines
// separated by CR LF.
Headers parse_header_block(std::wstring_view block) {
  Headers headers;
  while (!block.empty()) {
    std::size_t end = block.find(L"\r\n");
    std::wstring_view line = block.substr(0, end);
    // The last line may lack CR LF, in which case it takes the rest of the block.
    block = end == std::wstring_view::npos ? std::wstring_view() : block.substr(end + 2);
    // Blank lines, such as a trailing CR LF pair, add no header.
    if (line.empty()) continue;
    std::size_t colon = line.find(L':');
    // A line without a colon becomes a header whose name is the whole line and whose value is
    // empty.
    std::wstring_view name = line.substr(0, colon);
    std::wstring_view value =
        colon == std::wstring_view::npos ? std::wstring_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers.emplace_back(std::wstring(name), std::wstring(value));
  }
  return headers;
}

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2WebResourceResponse";
  Response(IStream* content, int status, std::wstring reason, Headers headers)
      : m_content(HostRef<IStream>::receive(content, "response content")),
        m_headers(make<ResponseHeaders>(std::move(headers))),
        m_status(status),
        m_reason(std::move(reason)) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) noexcept override {
    if (content == nullptr) return E_POINTER;
    *content = m_content.get();
    // A null stream is allowed and is returned as null with S_OK. A non-null stream gets an extra
    // reference that the caller owns.
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) noexcept override {
    // Null is accepted here and clears the body.
    m_content = HostRef<IStream>::receive(content, "response content");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_Headers(ICoreWebView2HttpResponseHeaders** headers) noexcept override {
    if (headers == nullptr) return E_POINTER;
    *headers = ComPtr<ICoreWebView2HttpResponseHeaders>(m_headers).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) noexcept override {
    if (status == nullptr) return E_POINTER;
    *status = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) noexcept override {
    // Any int is stored; no range is enforced.
    m_status = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) noexcept override {
    return out_string(m_reason, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) noexcept override {
    if (reason == nullptr) return E_POINTER;
    m_reason = reason;
    return S_OK;
  }

 private:
  HostRef<IStream> m_content;
  ComPtr<ICoreWebView2HttpResponseHeaders> m_headers;
  int m_status;
  std::wstring m_reason;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2WebResourceRequest";
  Request(std::wstring uri, std::wstring method, Headers headers, bool uri_fails)
      : m_uri(std::move(uri)),
        m_method(std::move(method)),
        m_headers(make<RequestHeaders>(std::move(headers))),
        m_uri_fails(uri_fails) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override {
    // m_uri_fails comes from RequestFaults.uri_fails. The out value is still cleared when a
    // pointer is given, so the caller never reads garbage.
    if (m_uri_fails) {
      if (uri != nullptr) *uri = nullptr;
      return E_FAIL;
    }
    return out_string(m_uri, uri);
  }
  FAKE_UNUSED(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) noexcept override {
    return out_string(m_method, method);
  }
  FAKE_UNUSED(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) noexcept override {
    if (content == nullptr) return E_POINTER;
    *content = nullptr;  // requests of the test carry no body
    return S_OK;
  }
  FAKE_UNUSED(put_Content, IStream*)
  HRESULT STDMETHODCALLTYPE
  get_Headers(ICoreWebView2HttpRequestHeaders** headers) noexcept override {
    if (headers == nullptr) return E_POINTER;
    *headers = ComPtr<ICoreWebView2HttpRequestHeaders>(m_headers).detach();
    return S_OK;
  }

 private:
  std::wstring m_uri;
  std::wstring m_method;
  ComPtr<ICoreWebView2HttpRequestHeaders> m_headers;
  bool m_uri_fails;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Deferral";
  // The callback is run at most once, by Complete.
  explicit Deferral(std::function<void()> on_complete) : m_on_complete(std::move(on_complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() noexcept override {
    if (!m_on_complete) return E_UNEXPECTED;  // completing twice is an error in the runtime too
    // The callback is cleared before it runs, so a Complete re-entered from inside it gets
    // E_UNEXPECTED instead of running the work twice.
    auto work = std::exchange(m_on_complete, nullptr);
    work();
    return S_OK;
  }

 private:
  std::function<void()> m_on_complete;
};

}  // namespace

ComPtr<ICoreWebView2WebResourceResponse> make_response(IStream* content, int status,
                                                       const wchar_t* reason,
                                                       const wchar_t* headers) {
  // Null reason or headers become empty strings, giving an empty phrase and no headers.
  return make<Response>(content, status, reason != nullptr ? reason : L"",
                        parse_header_block(headers != nullptr ? headers : L""));
}

// Everything is read back through the interface, so a response object implemented by the host is
// described the same way. Getter results are ignored: a failing get_StatusCode leaves status at 0.
Json describe_response(ICoreWebView2WebResourceResponse* response) {
  Json result = Json::object();
  int status = 0;
  response->get_StatusCode(&status);
  result["status"] = status;
  CoTaskString reason;
  response->get_ReasonPhrase(reason.put());
  result["reason"] = to_utf8(reason.view());

  Json headers = Json::array();
  ComPtr<ICoreWebView2HttpResponseHeaders> header_list;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  // Headers are listed only when both calls succeed and return objects; otherwise "headers" stays
  // an empty array.
  if (SUCCEEDED(response->get_Headers(header_list.put())) && header_list &&
      SUCCEEDED(header_list->GetIterator(iterator.put())) && iterator) {
    BOOL has = FALSE;
    iterator->get_HasCurrentHeader(&has);
    while (has) {
      CoTaskString name;
      CoTaskString value;
      // The current header is read before MoveNext, which sets has to FALSE once the end is
      // passed, ending the loop.
      iterator->GetCurrentHeader(name.put(), value.put());
      headers.push_back(Json::array({to_utf8(name.view()), to_utf8(value.view())}));
      iterator->MoveNext(&has);
    }
  }
  result["headers"] = headers;

  ComPtr<IStream> content;
  // The stream is read from its current position to the end, which moves that position. Another
  // reader of the same stream afterwards starts at the end.
  response->get_Content(content.put());
  if (content) {
    std::vector<std::uint8_t> body;
    std::uint8_t chunk[4096];
    ULONG got = 0;
    // Reading stops on a failed Read or on a read of zero bytes.
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) {
      body.insert(body.end(), chunk, chunk + got);
    }
    result["body_base64"] = base64(body);
  } else {
    result["body_base64"] = nullptr;
  }
  return result;
}

// One delivered resource request: the arguments the host's handlers see.
class ResourceRequestArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2WebResourceRequestedEventArgs";
  ResourceRequestArgs(ComPtr<ICoreWebView2WebResourceRequest> request,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : m_request(std::move(request)), m_context(context) {}

  HRESULT STDMETHODCALLTYPE
  get_Request(ICoreWebView2WebResourceRequest** request) noexcept override {
    if (request == nullptr) return E_POINTER;
    *request = ComPtr<ICoreWebView2WebResourceRequest>(m_request).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_Response(ICoreWebView2WebResourceResponse** response) noexcept override {
    if (response == nullptr) return E_POINTER;
    *response = ComPtr<ICoreWebView2WebResourceResponse>(m_response).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_Response(ICoreWebView2WebResourceResponse* response) noexcept override {
    // retain adds a reference, and null clears the response. Every call is counted, including null
    // ones, so the report shows how often the host set a response.
    m_response = ComPtr<ICoreWebView2WebResourceResponse>::retain(response);
    ++m_responses_put;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) noexcept override {
    if (deferral == nullptr) return E_POINTER;
    m_deferred = true;
    // The deferral's callback holds a reference to these arguments. They stay alive until Complete
    // even after deliver_resource_request has dropped its own pointer.
    ComPtr<ResourceRequestArgs> self = ComPtr<ResourceRequestArgs>::retain(this);
    *deferral = make<Deferral>([self] { self->finish(); }).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) noexcept override {
    if (context == nullptr) return E_POINTER;
    *context = m_context;
    return S_OK;
  }

  // The report must be set before finish runs, because finish builds its entry from a copy of it.
  void set_report(Json report) { m_report = std::move(report); }
  bool deferred() const noexcept { return m_deferred; }

  // Records what the host answered, once its handlers have returned and any deferral completed.
  // Without a response the request goes on to the network, as with the real runtime.
  void finish() {
    // A copy is taken so that finish leaves m_report untouched and can run again when there are
    // several deferrals.
    Json report = m_report;
    report["deferred"] = m_deferred;
    report["responses_put"] = m_responses_put;
    if (!m_response) {
      report["event"] = "network_request";
      // A request with no response is recorded as a violation and also as a network_request event.
      violation("an intercepted request was left without a response and went to the network",
                {{"uri", report["uri"]}});
    } else {
      report["event"] = "resource_response";
      report["response"] = describe_response(m_response.get());
    }
    record(std::move(report));
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> m_request;
  ComPtr<ICoreWebView2WebResourceResponse> m_response;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
  Json m_report;
  int m_responses_put = 0;
  bool m_deferred = false;
};

// Calls each handler of an event as the runtime does, recording the failures they answer.
template <class Handler, class Args>
void raise_event(ICoreWebView2* sender, const std::vector<HostRef<Handler>>& handlers,
                 const char* name, Args* args) {
  // Handlers are called in registration order. A failing handler is recorded with its HRESULT and
  // does not stop the ones after it.
  for (const auto& handler : handlers) {
    const HRESULT hr = handler->Invoke(sender, args);
    if (FAILED(hr)) record({{"event", "handler_failed"}, {"name", name}, {"hresult", hr}});
  }
}

void deliver_resource_request(ICoreWebView2* sender, const EventTable& events,
                              const std::wstring& uri, Json report, RequestFaults faults) {
  // Every delivered request has these two headers, the GET method and the document context.
  Headers headers = {{L"Accept", L"*/*"}, {L"User-Agent", L"stand-in"}};
  auto request = make<Request>(uri, L"GET", std::move(headers), faults.uri_fails);
  auto args = make<ResourceRequestArgs>(ComPtr<ICoreWebView2WebResourceRequest>(request),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  report["uri"] = to_utf8(uri);
  auto handlers =
      events.handlers<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested");
  // The handler count is stored in the report before any handler runs.
  report["handlers"] = handlers.size();
  args->set_report(std::move(report));
  {
    // The braces confine this scope to the handler calls. It is constructed only when
    // allocations_fail is set and is destroyed before finish records anything.
    std::optional<FailingAllocations> failing;
    if (faults.allocations_fail) {
      record({{"event", "allocations_failing"}});
      failing.emplace();
    }
    raise_event(sender, handlers, "WebResourceRequested", args.get());
  }
  // If any handler took a deferral, recording waits for Complete. Otherwise it happens right after
  // the handlers return.
  if (!args->deferred()) args->finish();
}

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2ProcessFailedEventArgs";
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}

  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) noexcept override {
    if (kind == nullptr) return E_POINTER;
    *kind = m_kind;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

void deliver_process_failed(ICoreWebView2* sender, const EventTable& events,
                            COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto args = make<ProcessFailedArgs>(kind);
  auto handlers = events.handlers<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed");
  // The event is recorded before the handlers run, so any handler_failed entries follow it.
  record({{"event", "process_failed"},
          {"kind", static_cast<int>(kind)},
          {"handlers", handlers.size()}});
  raise_event(sender, handlers, "ProcessFailed", args.get());
}

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2WebMessageReceivedEventArgs";
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : m_source(std::move(source)), m_json(std::move(json)), m_text(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) noexcept override {
    return out_string(m_source, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) noexcept override {
    return out_string(m_json, json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) noexcept override {
    if (text == nullptr) return E_POINTER;
    if (!m_text) {
      *text = nullptr;
      return E_INVALIDARG;  // the page posted something that is not a string
    }
    return out_string(*m_text, text);
  }

 private:
  std::wstring m_source;
  std::wstring m_json;
  std::optional<std::wstring> m_text;
};

void deliver_web_message(ICoreWebView2* sender, const EventTable& events,
                         const std::wstring& source, const Json& message) {
  std::optional<std::wstring> text;
  // Only a JSON string has a string form. For example, "hi" gives JSON text "\"hi\"" and text hi,
  // while {"a":1} gives JSON text {"a":1} and no text, so TryGetWebMessageAsString fails.
  if (message.is_string()) text = to_wide(message.get<std::string>());
  auto args = make<WebMessageArgs>(source, to_wide(message.dump()), std::move(text));
  auto handlers =
      events.handlers<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived");
  record({{"event", "web_message_delivered"},
          {"source", to_utf8(source)},
          {"handlers", handlers.size()}});
  raise_event(sender, handlers, "WebMessageReceived", args.get());
}

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2NewWindowRequestedEventArgs";
  explicit NewWindowArgs(std::wstring uri) : m_uri(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override {
    return out_string(m_uri, uri);
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) noexcept override {
    // Only whether a window was given is kept; get_NewWindow always returns null.
    m_new_window = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) noexcept override {
    if (window == nullptr) return E_POINTER;
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) noexcept override {
    m_handled = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) noexcept override {
    if (handled == nullptr) return E_POINTER;
    *handled = m_handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) noexcept override {
    if (user == nullptr) return E_POINTER;
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) noexcept override {
    if (deferral == nullptr) return E_POINTER;
    m_deferred = true;
    ComPtr<NewWindowArgs> self = ComPtr<NewWindowArgs>::retain(this);
    *deferral = make<Deferral>([self] { self->finish(); }).detach();
    return S_OK;
  }
  FAKE_UNUSED(get_WindowFeatures, ICoreWebView2WindowFeatures**)

  bool deferred() const noexcept { return m_deferred; }
  // The handler count is stored up front because finish may run later, from a deferral.
  void set_handlers(std::size_t count) noexcept { m_handlers = count; }
  // Without Handled (and without a window of the host's) the runtime would open a browser window.
  void finish() {
    record({{"event", "new_window_result"},
            {"uri", to_utf8(m_uri)},
            {"handlers", m_handlers},
            {"handled", m_handled},
            {"new_window_given", m_new_window},
            {"deferred", m_deferred}});
  }

 private:
  std::wstring m_uri;
  std::size_t m_handlers = 0;
  bool m_handled = false;
  bool m_new_window = false;
  bool m_deferred = false;
};

void deliver_new_window(ICoreWebView2* sender, const EventTable& events, const std::wstring& uri) {
  auto args = make<NewWindowArgs>(uri);
  auto handlers =
      events.handlers<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested");
  args->set_handlers(handlers.size());
  raise_event(sender, handlers, "NewWindowRequested", args.get());
  // Without a deferral the outcome is recorded as soon as the handlers return. Otherwise it is
  // recorded when the deferral is completed.
  if (!args->deferred()) args->finish();
}

namespace {

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2NavigationStartingEventArgs";
  NavigationStartingArgs(std::wstring uri, UINT64 id) : m_uri(std::move(uri)), m_id(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override {
    return out_string(m_uri, uri);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) noexcept override {
    // Every navigation is reported as neither started by the user nor redirected.
    return flag(FALSE, user);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) noexcept override {
    return flag(FALSE, redirected);
  }
  FAKE_UNUSED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) noexcept override {
    return flag(m_cancel, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) noexcept override {
    // Any nonzero BOOL counts as cancelling, and the last handler to set this value decides it.
    m_cancel = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) noexcept override {
    if (id == nullptr) return E_POINTER;
    *id = m_id;
    return S_OK;
  }

  bool cancelled() const noexcept { return m_cancel != FALSE; }

 private:
  static HRESULT flag(BOOL value, BOOL* out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::wstring m_uri;
  UINT64 m_id;
  BOOL m_cancel = FALSE;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2NavigationCompletedEventArgs";
  NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : m_id(id), m_success(success), m_status(status) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) noexcept override {
    if (success == nullptr) return E_POINTER;
    *success = m_success ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) noexcept override {
    if (status == nullptr) return E_POINTER;
    *status = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) noexcept override {
    if (id == nullptr) return E_POINTER;
    *id = m_id;
    return S_OK;
  }

 private:
  UINT64 m_id;
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
};

}  // namespace

void deliver_navigation(ICoreWebView2* sender, const EventTable& events, UINT64 navigation_id,
                        const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                        const Json& op_id, std::function<void()> committed) {
  auto starting = make<NavigationStartingArgs>(uri, navigation_id);
  raise_event(sender,
              events.handlers<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting"),
              "NavigationStarting", starting.get());
  // A cancel by a handler overrides both the status and the success flag passed in, even when
  // success was true.
  if (starting->cancelled()) status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  const bool succeeded = success && !starting->cancelled();
  // The navigation ends later, from the message loop, as the runtime's do.
  auto view = ComPtr<ICoreWebView2>::retain(sender);
  // The handler list is a snapshot taken after the NavigationStarting handlers return. A handler
  // registered later does not receive this completion.
  auto handlers =
      events.handlers<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted");
  // A cancelled navigation never runs its commit step.
  if (starting->cancelled()) committed = nullptr;
  post_later([view, handlers, navigation_id, succeeded, status, op_id, committed] {
    // Commit runs before the completed handlers, so they see the state after the commit.
    if (committed) committed();
    auto completed = make<NavigationCompletedArgs>(navigation_id, succeeded, status);
    raise_event(view.get(), handlers, "NavigationCompleted", completed.get());
    // Recording comes after the handlers, and it carries the caller's op_id next to the navigation
    // id.
    record({{"event", "navigation_completed"},
            {"id", op_id},
            {"navigation_id", navigation_id},
            {"is_success", succeeded},
            {"web_error_status", static_cast<int>(status)},
            {"handlers", handlers.size()}});
  });
}

}  // namespace fake
