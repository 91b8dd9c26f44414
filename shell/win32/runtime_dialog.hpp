// The dialog shown instead of the web view when no WebView2 runtime is installed.
#pragma once

#include <string>
#include <string_view>

namespace shell::win32 {

// The dialog's content text with the download page as a link.
std::wstring missing_runtime_text(std::wstring_view download_url);

// Shows the dialog with no owner and blocks until OK or Escape closes it. Clicking the link
// opens it in the user's browser and leaves the dialog open. When the dialog cannot be shown,
// one line on standard error says so.
void show_missing_runtime_dialog(std::wstring_view download_url) noexcept;

}  // namespace shell::win32
