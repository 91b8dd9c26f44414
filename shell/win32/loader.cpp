#include "shell/win32/loader.hpp"

#include <winver.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/process.hpp"

namespace shell::win32 {
namespace {

// Loads a DLL by its absolute path only: its own dependencies come from its folder and System32,
// never from the current folder or the search path.
HMODULE load_library_at(const std::wstring& path) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems without the restricted search flags refuse them; the altered search path still
  // resolves the DLL's own dependencies from its folder.
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

// The last error of a failed call as an HRESULT that is never a success.
HRESULT last_error() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

template <class Function>
Function export_of(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::optional<std::wstring> system_folder() {
  std::array<wchar_t, MAX_PATH> folder{};
  const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size()) return std::nullopt;
  return std::wstring(folder.data(), length);
}

// The version resource's numbers, read through version.dll from System32.
std::optional<std::wstring> read_file_version(const std::wstring& path) {
  const auto system = system_folder();
  if (!system) return std::nullopt;
  Module version(load_library_at(*system + L"\\version.dll"));
  if (!version) return std::nullopt;
  const auto size_of =
      export_of<decltype(&::GetFileVersionInfoSizeW)>(version.get(), "GetFileVersionInfoSizeW");
  const auto read =
      export_of<decltype(&::GetFileVersionInfoW)>(version.get(), "GetFileVersionInfoW");
  const auto query = export_of<decltype(&::VerQueryValueW)>(version.get(), "VerQueryValueW");
  if (size_of == nullptr || read == nullptr || query == nullptr) return std::nullopt;

  DWORD unused = 0;
  const DWORD size = size_of(path.c_str(), &unused);
  if (size == 0) return std::nullopt;
  std::vector<std::byte> data(size);
  if (!read(path.c_str(), 0, size, data.data())) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!query(data.data(), L"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed.dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  return std::to_wstring(HIWORD(fixed.dwFileVersionMS)) + L'.' +
         std::to_wstring(LOWORD(fixed.dwFileVersionMS)) + L'.' +
         std::to_wstring(HIWORD(fixed.dwFileVersionLS)) + L'.' +
         std::to_wstring(LOWORD(fixed.dwFileVersionLS));
}

class ThisSystem final : public RuntimeSystem {
 public:
  std::optional<std::wstring> variable(std::wstring_view name) override {
    auto value = environment_variable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  }

  std::optional<std::wstring> registry_text(RegistryRoot root, const std::wstring& key,
                                            std::wstring_view value) override {
    const HKEY hive = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // Per-machine installs are registered by a 32-bit updater, in its view of the registry.
    const REGSAM view = root == RegistryRoot::local_machine ? KEY_WOW64_32KEY : 0;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // Room for the longest path we would use: a longer value fails with ERROR_MORE_DATA.
    std::array<wchar_t, max_client_dll_path + 1> text{};
    DWORD bytes = sizeof text;
    const std::wstring name(value);
    const LSTATUS status =
        RegGetValueW(opened, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS) return std::nullopt;
    std::wstring_view read(text.data(),
                           std::min<std::size_t>(bytes / sizeof(wchar_t), text.size()));
    while (!read.empty() && read.back() == L'\0') read.remove_suffix(1);
    // A null inside the text would make it name something other than what it shows.
    if (read.find(L'\0') != std::wstring_view::npos) return std::nullopt;
    return std::wstring(read);
  }

  bool is_file(const std::wstring& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::optional<std::wstring> file_version(const std::wstring& path) override {
    return read_file_version(path);
  }
};

// Where the loader keeps a host's browsing data when the host names no folder.
std::optional<std::wstring> default_user_data_folder() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  return *path + L".WebView2";
}

}  // namespace

void ModuleDeleter::operator()(HMODULE module) const noexcept {
  FreeLibrary(module);
}

ClientDllLoader::ClientDllLoader(std::unique_ptr<RuntimeSystem> system)
    : m_system(std::move(system)) {}

std::optional<std::wstring> ClientDllLoader::available_browser_version() {
  const auto runtime = discover_runtime(*m_system);
  if (!runtime) return std::nullopt;
  return runtime->version;
}

HRESULT ClientDllLoader::create_environment(
    PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Found again for every environment: an update may have put a new version in place since.
  const auto runtime = discover_runtime(*m_system);
  if (!runtime) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Never freed: the runtime's threads may still run the DLL's code when its last object goes,
  // up to the end of the process. Loading a DLL that is already loaded only counts it again.
  const HMODULE client = load_library_at(runtime->client_dll);
  if (client == nullptr) return last_error();
  const auto create = export_of<CreateWebViewEnvironmentWithOptionsInternalFn>(
      client, "CreateWebViewEnvironmentWithOptionsInternal");
  if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // The loader's variables take the place of what the host passes. The export takes no switch
  // text of its own: the runtime reads it from the options object.
  std::optional<std::wstring> folder = m_system->variable(user_data_folder_variable);
  if (!folder && user_data_folder != nullptr && *user_data_folder != L'\0') {
    folder = user_data_folder;
  }
  if (!folder) folder = default_user_data_folder();
  if (const auto arguments = m_system->variable(browser_arguments_variable)) {
    if (options == nullptr) return E_POINTER;
    if (const HRESULT put = options->put_AdditionalBrowserArguments(arguments->c_str());
        FAILED(put)) {
      return put;
    }
  }
  return create(true, static_cast<int>(runtime->type), folder ? folder->c_str() : nullptr, options,
                handler);
}

std::unique_ptr<RuntimeSystem> this_system() {
  return std::make_unique<ThisSystem>();
}

std::unique_ptr<WebViewLoader> runtime_loader() {
  return std::make_unique<ClientDllLoader>(this_system());
}

}  // namespace shell::win32
