// The per-user data folder that the web view keeps its browsing data in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::win32 {

// `local_app_data` followed by one more folder named `identifier`.
std::wstring data_folder_path(std::wstring_view local_app_data, std::wstring_view identifier);

// The current user's local application-data folder followed by `identifier`; nothing when the
// system does not name that folder.
std::optional<std::wstring> user_data_folder(std::wstring_view identifier);

// Creates `folder` and every missing parent. An existing folder is left unchanged. The error
// names the folder that could not be made and the system's reason.
core::Result<void> ensure_folder(const std::wstring& folder);

}  // namespace shell::win32
