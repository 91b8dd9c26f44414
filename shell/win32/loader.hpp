// Microsoft's WebView2 loader, WebView2Loader.dll, loaded from the executable's own folder only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/core/error.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

inline constexpr const wchar_t* loader_dll_name = L"WebView2Loader.dll";

// The loader's exports the host calls. Tests substitute their own.
class WebViewLoader {
 public:
  virtual ~WebViewLoader() = default;

  // The available runtime's version, asked with no browser folder; nothing when no runtime is
  // found (or the loader itself is missing).
  virtual std::optional<std::wstring> available_browser_version() = 0;

  virtual HRESULT create_environment(
      PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) = 0;
};

// The loader DLL beside the running executable. When the DLL or an export is missing, the
// runtime counts as absent and environments cannot be created.
class DllWebViewLoader final : public WebViewLoader {
 public:
  // Never fails: a missing DLL is the "no runtime" case, not an error.
  static std::unique_ptr<DllWebViewLoader> load();
  ~DllWebViewLoader() override;
  DllWebViewLoader(const DllWebViewLoader&) = delete;
  DllWebViewLoader& operator=(const DllWebViewLoader&) = delete;

  bool loaded() const noexcept { return m_module != nullptr; }

  std::optional<std::wstring> available_browser_version() override;
  HRESULT create_environment(
      PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;

 private:
  DllWebViewLoader() = default;

  HMODULE m_module = nullptr;
  CreateCoreWebView2EnvironmentWithOptionsFn m_create = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFn m_version = nullptr;
};

}  // namespace shell::win32
