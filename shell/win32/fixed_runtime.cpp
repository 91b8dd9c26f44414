#include "shell/win32/fixed_runtime.hpp"

#include <windows.h>

#include <filesystem>

#include "shell/win32/com.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {

std::wstring fixed_runtime_folder(std::wstring_view exe_folder, std::wstring_view runtime_path) {
  return (std::filesystem::path(exe_folder) / std::filesystem::path(runtime_path)).wstring();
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
