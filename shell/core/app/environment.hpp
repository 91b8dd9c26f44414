// Environment variables the shell reads at start. They are the only outside input at run time.
#pragma once

#include <string_view>

namespace shell::core {

// Switches the web view's automation on, and only for the exact value "true".
inline constexpr const char* webview_automation_variable = "ZEV_WEBVIEW_AUTOMATION";

// Whether a web view may be driven by automation.
enum class WebViewAutomation { off, on };

// `value` is the variable's value, or null when it is not set.
constexpr bool webview_automation_enabled(const char* value) noexcept {
  return value != nullptr && std::string_view(value) == "true";
}

constexpr WebViewAutomation webview_automation(const char* value) noexcept {
  return webview_automation_enabled(value) ? WebViewAutomation::on : WebViewAutomation::off;
}

}  // namespace shell::core
