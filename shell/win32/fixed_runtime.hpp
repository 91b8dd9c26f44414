// A fixed-version WebView2 runtime shipped beside the executable: the loader is pointed at it
// through its documented environment variable before any web view exists.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::win32 {

inline constexpr std::wstring_view browser_folder_variable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The runtime folder: `runtime_path` joined to the executable's folder (an absolute
// `runtime_path` stands as it is).
std::wstring fixed_runtime_folder(std::wstring_view exe_folder, std::wstring_view runtime_path);

// Sets the variable to the runtime folder. Without an executable folder nothing is set and
// nothing is reported; a refused variable is an error naming the variable and the value.
core::Result<void> use_fixed_runtime(std::wstring_view runtime_path);

}  // namespace shell::win32
