/*
 * Turns a configured runtime path into a folder and puts it in the process environment, under the
 * variable the WebView2 loader reads for its browser folder. use_fixed_runtime therefore has to
 * run before any environment is created.
 */
#include "shell/win32/fixed_runtime.hpp"

#include <windows.h>

#include <string>

#include "shell/win32/com.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {

namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// "C:", or nothing for a folder without a drive letter.
std::wstring_view drive_of(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring_view{};
}

}  // namespace

// Joined by hand: std::filesystem::path would bring the C++ library's locale machinery into the
// executable for this one join.
std::wstring fixed_runtime_folder(std::wstring_view exe_folder, std::wstring_view runtime_path) {
  const bool from_root = !runtime_path.empty() && is_separator(runtime_path[0]);
  const bool network = from_root && runtime_path.size() >= 2 && is_separator(runtime_path[1]);
  // These are kept as given: "D:\rt", "\\server\rt", and also a drive-relative "D:rt".
  if (!drive_of(runtime_path).empty() || network) return std::wstring(runtime_path);
  // With exe folder "C:\app", a root-relative "\rt" gives "C:\rt". An exe folder without a drive
  // letter leaves it as "\rt".
  if (from_root) return std::wstring(drive_of(exe_folder)).append(runtime_path);
  std::wstring folder(exe_folder);
  // This avoids a doubled separator: "C:\" plus "rt" gives "C:\rt".
  if (!folder.empty() && !is_separator(folder.back())) folder += L'\\';
  return folder.append(runtime_path);
}

core::Result<void> use_fixed_runtime(std::wstring_view runtime_path) {
  const auto exe_folder = executable_folder();
  // A missing exe folder is not an error: the variable stays as it was.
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
