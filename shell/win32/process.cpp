#include "shell/win32/process.hpp"

#include <windows.h>

#include <vector>

namespace shell::win32 {

void* system_procedure(const wchar_t* dll, const char* symbol) noexcept {
  HMODULE module = GetModuleHandleW(dll);
  if (module == nullptr) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, symbol));
}

void restrict_dll_search() noexcept {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // Looked up, not imported: a system without it still starts far enough to say what is missing.
  const auto set_default =
      system_function<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it, at least the current folder leaves the search path.
  SetDllDirectoryW(L"");
}

std::optional<std::wstring> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut short: try again with more room.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::wstring> executable_folder() {
  const auto path = executable_path();
  if (!path) return std::nullopt;
  const auto slash = path->find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::nullopt;
  return path->substr(0, slash);
}

std::optional<std::wstring> environment_variable(std::wstring_view name) {
  const std::wstring key(name);
  for (;;) {
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    // The variable may have grown in between: ask again.
    if (length < size) {
      value.resize(length);
      return value;
    }
  }
}

}  // namespace shell::win32
