// Finding the WebView2 runtime without WebView2Loader.dll: the loader's own rules, read from the
// registry, the file system and the process environment through RuntimeSystem, so that the
// rules themselves can be tested without an installed runtime.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

inline constexpr std::wstring_view user_data_folder_variable = L"WEBVIEW2_USER_DATA_FOLDER";
inline constexpr std::wstring_view browser_arguments_variable =
    L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::wstring_view channel_preference_variable =
    L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";

// The runtime's in-process client, inside a runtime's version folder (x64 hosts).
inline constexpr std::wstring_view client_dll_subpath =
    L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Longest path the client DLL may have: MAX_PATH less its terminating null. The executable is not
// long-path aware, so a longer one could not be loaded anyway.
inline constexpr std::size_t max_client_dll_path = 259;

// A release channel of the installed runtime and the key its updater keeps it under.
struct RuntimeChannel {
  std::wstring_view name;
  std::wstring_view client_id;
};

// The channels searched, most stable first. Only the stable channel's id is known to us; the
// beta, dev and canary channels would follow it here in that order.
inline constexpr std::array<RuntimeChannel, 1> runtime_channels{{
    {L"stable", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
}};

// What the client DLL's export is told about the runtime it belongs to.
enum class RuntimeType : int { installed = 0, fixed_version = 1 };

enum class RegistryRoot {
  current_user,   // a per-user install
  local_machine,  // a per-machine install, read through the 32-bit registry view
};

struct FoundRuntime {
  std::wstring client_dll;  // absolute, local, and an existing file
  std::wstring version;
  RuntimeType type;
};

// What discovery reads of the system.
class RuntimeSystem {
 public:
  virtual ~RuntimeSystem() = default;
  // An environment variable; an empty one counts as unset.
  virtual std::optional<std::wstring> variable(std::wstring_view name) = 0;
  // A string value; nothing when the key or value is missing, is not a string, or is too long
  // for any path we would use.
  virtual std::optional<std::wstring> registry_text(RegistryRoot root, const std::wstring& key,
                                                    std::wstring_view value) = 0;
  virtual bool is_file(const std::wstring& path) = 0;
  // The file version of an executable file, as "a.b.c.d"; nothing without version information.
  virtual std::optional<std::wstring> file_version(const std::wstring& path) = 0;
};

// A drive-letter path ("C:\..."): no relative, drive-relative, rooted, UNC, "\\?\" or "\\.\" path,
// no alternate data stream, no character that Windows refuses in a path.
bool is_absolute_local_path(std::wstring_view path);

// Four dot-separated numbers of 0 to 65535, not all zero: what the updater writes for an installed
// runtime. An empty text, "0.0.0.0" and anything else mean "not installed".
bool is_runtime_version(std::wstring_view version);

// The client DLL inside a runtime folder; nothing when the folder is not an absolute local path
// or the DLL's path would be too long.
std::optional<std::wstring> client_dll_in(std::wstring_view runtime_folder);

// `channels` in search order: as given, or reversed when `least_stable_first`.
std::vector<RuntimeChannel> channel_search_order(std::span<const RuntimeChannel> channels,
                                                 bool least_stable_first);

// The loader's decision: the fixed-version folder that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names,
// and nothing else when it is set; otherwise, for each channel in search order, a per-user install
// and then a per-machine one. An install counts only with a version and its client DLL in place.
std::optional<FoundRuntime> discover_runtime(
    RuntimeSystem& system, std::span<const RuntimeChannel> channels = runtime_channels);

}  // namespace shell::win32
