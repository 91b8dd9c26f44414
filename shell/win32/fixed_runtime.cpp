#include "shell/win32/fixed_runtime.hpp"

#include <windows.h>

#include <filesystem>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {

std::wstring fixed_runtime_folder(std::wstring_view exe_folder, std::wstring_view runtime_path) {
  return (std::filesystem::path(exe_folder) / std::filesystem::path(runtime_path)).wstring();
}

std::optional<std::wstring> executable_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut short: try again with more room.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const auto slash = path.find_last_of(L"\\/");
      if (slash == std::wstring::npos) return std::nullopt;
      return path.substr(0, slash);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

core::Result<void> use_fixed_runtime(std::wstring_view runtime_path) {
  const auto exe_folder = executable_folder();
  if (!exe_folder) return {};
  const std::wstring folder = fixed_runtime_folder(*exe_folder, runtime_path);
  const std::wstring variable(browser_folder_variable);
  if (!SetEnvironmentVariableW(variable.c_str(), folder.c_str())) {
    return core::Error{"failed to set environment variable " + to_utf8(variable) + " to " +
                       to_utf8(folder) + ": " + describe_system_error(GetLastError())};
  }
  return {};
}

}  // namespace shell::win32
