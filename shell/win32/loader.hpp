// How the host reaches the WebView2 runtime: Microsoft's loader, WebView2Loader.dll, when it sits
// beside the executable, and otherwise the runtime's own client DLL, found as the loader finds it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/win32/runtime_discovery.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

inline constexpr const wchar_t* loader_dll_name = L"WebView2Loader.dll";

struct ModuleDeleter {
  void operator()(HMODULE module) const noexcept;
};
// A DLL the host loaded, freed with its owner.
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

// One way of reaching the runtime. Tests substitute their own.
class WebViewLoader {
 public:
  virtual ~WebViewLoader() = default;

  // The available runtime's version; nothing when no runtime is found this way.
  virtual std::optional<std::wstring> available_browser_version() = 0;

  // Creates an environment of the runtime found, with no browser folder of the host's.
  virtual HRESULT create_environment(
      PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) = 0;
};

// The loader DLL beside the running executable. When the DLL or an export is missing, it finds
// no runtime and cannot create environments.
class DllWebViewLoader final : public WebViewLoader {
 public:
  // Never fails: a missing DLL is the "no runtime" case, not an error.
  static std::unique_ptr<DllWebViewLoader> load();

  std::optional<std::wstring> available_browser_version() override;
  HRESULT create_environment(
      PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;

 private:
  DllWebViewLoader() = default;

  Module m_module;
  CreateCoreWebView2EnvironmentWithOptionsFn m_create = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFn m_version = nullptr;
};

// The runtime's client DLL, found by discover_runtime() and loaded by its absolute path when the
// first environment is made. It honours the loader's variables for the user-data folder and the
// browser switches. A DLL that cannot be loaded or lacks the export fails the creation.
class ClientDllLoader final : public WebViewLoader {
 public:
  explicit ClientDllLoader(std::unique_ptr<RuntimeSystem> system);

  std::optional<std::wstring> available_browser_version() override;
  HRESULT create_environment(
      PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;

 private:
  HRESULT load_client();

  std::unique_ptr<RuntimeSystem> m_system;
  std::optional<FoundRuntime> m_runtime;
  Module m_module;
  CreateWebViewEnvironmentWithOptionsInternalFn m_create = nullptr;
};

// Asks each way in turn; the first that finds a runtime makes every environment.
class FirstFoundLoader final : public WebViewLoader {
 public:
  explicit FirstFoundLoader(std::vector<std::unique_ptr<WebViewLoader>> ways);

  std::optional<std::wstring> available_browser_version() override;
  HRESULT create_environment(
      PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;

 private:
  std::vector<std::unique_ptr<WebViewLoader>> m_ways;
  WebViewLoader* m_found = nullptr;
};

// The registry, files and environment of this process, as discovery reads them.
std::unique_ptr<RuntimeSystem> this_system();

// WebView2Loader.dll beside the executable first, then the built-in discovery.
std::unique_ptr<WebViewLoader> runtime_loader();

}  // namespace shell::win32
