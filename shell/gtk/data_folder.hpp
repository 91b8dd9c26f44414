// The web view's per-user data folder on the Linux twin: the XDG data home followed by the
// application identifier, the counterpart of the local application-data folder on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::gtk {

// `xdg_data_home` and `home` are the variables' values or null. A relative or empty
// XDG_DATA_HOME is ignored, as the XDG base directory rules say; without a usable home either
// there is no folder and WebKit keeps its own default.
std::optional<std::string> data_folder(const char* xdg_data_home, const char* home,
                                       std::string_view identifier);

// Creates `folder` with every missing parent (mode 0700); an existing folder is left unchanged.
core::Result<void> ensure_data_folder(const std::string& folder);

}  // namespace shell::gtk
