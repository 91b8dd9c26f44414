#include "shell/win32/loader.hpp"

#include "shell/win32/com.hpp"
#include "shell/win32/fixed_runtime.hpp"

namespace shell::win32 {

std::unique_ptr<DllWebViewLoader> DllWebViewLoader::load() {
  std::unique_ptr<DllWebViewLoader> loader(new DllWebViewLoader());
  // Only ever the full path in our own folder: a bare name would let the current directory
  // or the search path supply a DLL of someone else's.
  const auto folder = executable_folder();
  if (!folder) return loader;
  const std::wstring path = *folder + L"\\" + loader_dll_name;
  loader->m_module = LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader->m_module == nullptr) {
    // Systems without the restricted search flags refuse them; the altered search path still
    // resolves the DLL's own dependencies from its folder.
    if (GetLastError() == ERROR_INVALID_PARAMETER) {
      loader->m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (loader->m_module == nullptr) return loader;
  }
  loader->m_create =
      reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(reinterpret_cast<void*>(
          GetProcAddress(loader->m_module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader->m_version =
      reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFn>(reinterpret_cast<void*>(
          GetProcAddress(loader->m_module, "GetAvailableCoreWebView2BrowserVersionString")));
  return loader;
}

DllWebViewLoader::~DllWebViewLoader() {
  if (m_module != nullptr) FreeLibrary(m_module);
}

std::optional<std::wstring> DllWebViewLoader::available_browser_version() {
  if (m_version == nullptr) return std::nullopt;
  CoTaskString version;
  const HRESULT result = m_version(nullptr, version.put());
  if (FAILED(result) || version.get() == nullptr) return std::nullopt;
  return std::wstring(version.view());
}

HRESULT DllWebViewLoader::create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (m_create == nullptr) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return m_create(browser_folder, user_data_folder, options, handler);
}

}  // namespace shell::win32
