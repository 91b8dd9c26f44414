// How the host reaches the WebView2 runtime: the runtime's own client DLL, found as Microsoft's
// loader finds it. Nothing is ever loaded from the executable's own folder: a DLL lying beside a
// program run from a downloads folder is no part of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "shell/win32/runtime_discovery.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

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

// The runtime's client DLL, found by discover_runtime() and loaded by its absolute path. The
// runtime is looked up afresh for each environment: after an update the next browser process starts
// from the new version's folder. Every client DLL loaded stays loaded until the process ends, since
// the runtime's threads may still run its code. It honours the loader's variables for the
// user-data folder and the browser switches. A DLL that cannot be loaded or lacks the export
// fails the creation.
class ClientDllLoader final : public WebViewLoader {
 public:
  explicit ClientDllLoader(std::unique_ptr<RuntimeSystem> system);

  std::optional<std::wstring> available_browser_version() override;
  HRESULT create_environment(
      PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;

 private:
  std::unique_ptr<RuntimeSystem> m_system;
};

// The registry, files and environment of this process, as discovery reads them.
std::unique_ptr<RuntimeSystem> this_system();

// The built-in discovery on this system.
std::unique_ptr<WebViewLoader> runtime_loader();

}  // namespace shell::win32
