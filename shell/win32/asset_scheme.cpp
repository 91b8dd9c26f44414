#include "shell/win32/asset_scheme.hpp"

#include <shlwapi.h>

#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

HRESULT put_response(ICoreWebView2Environment& environment,
                     ICoreWebView2WebResourceRequestedEventArgs& args,
                     const core::HttpResponse& response) {
  // SHCreateMemStream copies the bytes; the stream owns its copy.
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
  if (!body) stop_on_allocation_failure();
  const std::wstring reason = to_wide(response.reason);
  const std::wstring headers = response_header_block(response);
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  if (HRESULT made = environment.CreateWebResourceResponse(
          body.get(), response.status, reason.c_str(), headers.c_str(), answer.put());
      FAILED(made) || !answer) {
    return FAILED(made) ? made : E_POINTER;
  }
  return args.put_Response(answer.get());
}

// Answers one intercepted request. Nothing is left pending: the response is put before the
// handler returns, so the runtime needs no deferral.
HRESULT answer_request(ICoreWebView2Environment& environment, const core::AssetHandler& assets,
                       ICoreWebView2WebResourceRequestedEventArgs& args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (HRESULT got = args.get_Request(request.put()); FAILED(got) || !request) {
    return FAILED(got) ? got : E_POINTER;
  }
  CoTaskString uri;
  if (HRESULT got = request->get_Uri(uri.put()); FAILED(got)) return got;
  return put_response(environment, args, assets(to_utf8(uri.view())));
}

// What a request gets when answering it failed inside the host.
core::HttpResponse internal_error_response() {
  core::HttpResponse response;
  response.status = 500;
  response.reason = "Internal Server Error";
  response.headers = {{"Content-Type", "text/plain"}};
  const std::string_view text = "the asset scheme could not answer this request";
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

std::vector<std::wstring> asset_request_filters(std::string_view origin) {
  const std::wstring wide = to_wide(origin);
  return {wide + L"/*", wide + L":*"};
}

std::wstring response_header_block(const core::HttpResponse& response) {
  std::wstring block;
  for (const auto& header : response.headers) {
    block += to_wide(header.name);
    block += L": ";
    block += to_wide(header.value);
    block += L"\r\n";
  }
  return block;
}

core::Result<void> install_asset_scheme(ICoreWebView2Environment& environment,
                                        ICoreWebView2& webview, std::string_view origin,
                                        core::AssetHandler assets) {
  auto keep_environment = ComPtr<ICoreWebView2Environment>::retain(&environment);
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [keep_environment, assets = std::move(assets)](
          ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (args == nullptr) return E_POINTER;
        HRESULT answered = E_FAIL;
        try {
          answered = answer_request(*keep_environment.get(), assets, *args);
        } catch (...) {
        }
        // Unanswered, the request would go on to the network.
        if (FAILED(answered)) {
          answered = put_response(*keep_environment.get(), *args, internal_error_response());
        }
        return answered;
      });
  EventRegistrationToken token{};
  if (HRESULT added = webview.add_WebResourceRequested(handler.get(), &token); FAILED(added)) {
    return hresult_error("failed to handle requests to the asset origin", added);
  }
  // The plain filter sees only what documents of the page and of its same-origin frames ask for:
  // requests of workers and of cross-origin frames would go to the network (for *.localhost, to
  // loopback). A runtime that has the filter with source kinds raises them all.
  ComPtr<ICoreWebView2_22> webview22;
  query_interface(&webview, webview22.put());
  for (const std::wstring& filter : asset_request_filters(origin)) {
    const HRESULT added = webview22
                              ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                              : webview.AddWebResourceRequestedFilter(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added))
      return hresult_error("failed to intercept requests to the asset origin", added);
  }
  return {};
}

}  // namespace shell::win32
