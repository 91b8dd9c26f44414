#include "shell/win32/data_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "shell/win32/com.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the path's fixed part ends: after "C:\" or "\\server\share\", so that the loop below
// never tries to create a drive or a share.
std::size_t root_length(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (is_separator(path[i]) && ++separators == 2) return i + 1;
    }
    return path.size();
  }
  return 0;
}

}  // namespace

std::wstring data_folder_path(std::wstring_view local_app_data, std::wstring_view identifier) {
  std::wstring path(local_app_data);
  if (!path.empty() && !is_separator(path.back())) path += L'\\';
  path += identifier;
  return path;
}

std::optional<std::wstring> user_data_folder(std::wstring_view identifier) {
  CoTaskString local;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put());
  if (FAILED(result) || local.get() == nullptr) return std::nullopt;
  return data_folder_path(local.view(), identifier);
}

core::Result<void> ensure_folder(const std::wstring& folder) {
  if (is_folder(folder)) return {};
  // Create each missing level from the root down.
  for (std::size_t end = root_length(folder); end <= folder.size(); ++end) {
    if (end != folder.size() && !is_separator(folder[end])) continue;
    const std::wstring level = folder.substr(0, end);
    if (level.empty() || is_separator(level.back()) || is_folder(level)) continue;
    if (!CreateDirectoryW(level.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      // Someone else may have made it in the meantime; that is as good.
      if (error == ERROR_ALREADY_EXISTS && is_folder(level)) continue;
      return core::Error{"failed to create the data folder " + to_utf8(level) + ": " +
                         describe_system_error(error)};
    }
  }
  return {};
}

}  // namespace shell::win32
