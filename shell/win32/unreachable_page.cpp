/*
 * Replaces the runtime's error page with a page from the host when a main-frame navigation cannot
 * reach its server. install_unreachable_page registers two handlers that share one Navigations
 * record: NavigationStarting stores the newest navigation's id and address, and
 * NavigationCompleted acts on a failure only when is_network_failure accepts its status and its id
 * matches the stored one. In that case it asks the UnreachableHandler for a page for the stored
 * address and shows it with NavigateToString; when there is no page, the runtime's own page stays.
 */
#include "shell/win32/unreachable_page.hpp"

#include <memory>
#include <string>
#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

// NavigationCompleted names no address, so the address NavigationStarting last gave (a redirect
// gives the navigation a new one) is kept with the navigation's id.
struct Navigations {
  core::UnreachableHandler unreachable;
  UINT64 id = 0;
  std::string uri;
};

// Both getters run before either field changes, so a failed read leaves the previous record whole;
// each later start, a redirect among them, replaces the address.
HRESULT on_starting(Navigations& navigations, ICoreWebView2NavigationStartingEventArgs& args) {
  UINT64 id = 0;
  CoTaskString uri;
  if (HRESULT got = args.get_NavigationId(&id); FAILED(got)) return got;
  if (HRESULT got = args.get_Uri(uri.put()); FAILED(got)) return got;
  navigations.id = id;
  navigations.uri = to_utf8(uri.view());
  return S_OK;
}

HRESULT on_completed(const Navigations& navigations, ICoreWebView2& sender,
                     ICoreWebView2NavigationCompletedEventArgs& args) {
  BOOL success = TRUE;
  auto status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  if (HRESULT got = args.get_IsSuccess(&success); FAILED(got)) return got;
  // A successful navigation returns here after one call, without the status or the id being read.
  if (success) return S_OK;
  if (HRESULT got = args.get_WebErrorStatus(&status); FAILED(got)) return got;
  if (HRESULT got = args.get_NavigationId(&id); FAILED(got)) return got;
  // A navigation that another one replaced has no address of ours any more; it ends cancelled.
  if (!is_network_failure(status) || id != navigations.id) return S_OK;
  const auto page = navigations.unreachable(navigations.uri);
  if (!page) return S_OK;
  return sender.NavigateToString(to_wide(*page).c_str());
}

}  // namespace

// The accepted cases are exactly the values 1 to 13 of the enumeration; UNKNOWN (0), 14 to 18, and
// any status the enumeration does not name fall to default.
bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) noexcept {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return true;
    default:
      return false;
  }
}

core::Result<void> install_unreachable_page(ICoreWebView2& webview,
                                            core::UnreachableHandler unreachable) {
  // Both lambdas capture copies of this shared_ptr, so the record lives as long as either handler
  // does, not just until this function returns.
  auto navigations = std::make_shared<Navigations>();
  navigations->unreachable = std::move(unreachable);
  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [navigations](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        if (args == nullptr) return E_POINTER;
        return on_starting(*navigations, *args);
      });
  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [navigations](ICoreWebView2* sender,
                    ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        if (sender == nullptr || args == nullptr) return E_POINTER;
        return on_completed(*navigations, *sender, *args);
      });

  EventRegistrationToken token{};
  if (HRESULT added = webview.add_NavigationStarting(starting.get(), &token); FAILED(added)) {
    return hresult_error("failed to follow navigations", added);
  }
  if (HRESULT added = webview.add_NavigationCompleted(completed.get(), &token); FAILED(added)) {
    return hresult_error("failed to follow navigations", added);
  }
  return {};
}

}  // namespace shell::win32
