#include "shell/win32/title_bar.hpp"

#include <dwmapi.h>

#include "shell/win32/process.hpp"

namespace shell::win32 {
namespace {

// Build 17763 (1809) was the first to draw dark title bars, through an attribute numbered 19;
// build 18986 gave it the documented number 20.
constexpr std::uint32_t first_dark_build = 17763;
constexpr std::uint32_t first_documented_attribute_build = 18986;
constexpr DWORD attribute_before_documented = 19;
constexpr DWORD immersive_dark_mode = 20;

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using ShouldAppsUseDarkModeFn = BOOL(WINAPI*)();

std::optional<std::uint32_t> read_apps_use_light_theme() noexcept {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// uxtheme exports the system's report only by ordinal 132, from build 17763 on.
bool system_reports_dark(std::uint32_t build) noexcept {
  if (build < first_dark_build) return false;
  const auto should_use_dark =
      system_function<ShouldAppsUseDarkModeFn>(L"uxtheme.dll", MAKEINTRESOURCEA(132));
  return should_use_dark != nullptr && should_use_dark() != FALSE;
}

bool high_contrast_on() noexcept {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// GetVersionEx lies to executables without a compatibility manifest; ntdll does not.
std::uint32_t windows_build() noexcept {
  const auto get_version = system_function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
  if (get_version == nullptr) return 0;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return 0;
  return info.dwBuildNumber;
}

}  // namespace

std::optional<DWORD> dark_title_bar_attribute(const TitleBarInputs& inputs) noexcept {
  const bool dark =
      inputs.apps_use_light_theme ? *inputs.apps_use_light_theme == 0 : inputs.system_reports_dark;
  if (!dark || inputs.high_contrast) return std::nullopt;
  if (inputs.windows_build >= first_documented_attribute_build) return immersive_dark_mode;
  if (inputs.windows_build >= first_dark_build) return attribute_before_documented;
  return std::nullopt;
}

TitleBarInputs read_title_bar_inputs() noexcept {
  TitleBarInputs inputs;
  inputs.windows_build = windows_build();
  inputs.apps_use_light_theme = read_apps_use_light_theme();
  if (!inputs.apps_use_light_theme)
    inputs.system_reports_dark = system_reports_dark(inputs.windows_build);
  inputs.high_contrast = high_contrast_on();
  return inputs;
}

void apply_title_bar_theme(HWND window) noexcept {
  const auto attribute = dark_title_bar_attribute(read_title_bar_inputs());
  if (!attribute) return;
  // dwmapi is no KnownDLL: bound here, from System32 only, instead of by an import that the
  // program's own folder could answer. It stays loaded, as the window's frame uses it anyway.
  static const auto set_attribute =
      system_function<decltype(&::DwmSetWindowAttribute)>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set_attribute == nullptr) return;
  const BOOL dark = TRUE;
  // Failure leaves the light title bar, which is all that can be done.
  set_attribute(window, *attribute, &dark, sizeof dark);
}

}  // namespace shell::win32
