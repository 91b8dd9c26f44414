/*
 * Locates a WebView2 client DLL and its version. When the browser-folder variable is set, only
 * that folder is tried, as a fixed-version runtime whose version comes from the DLL's file.
 * Otherwise the code tries each channel in turn, reading the version (pv) under Clients and the
 * folder (EBWebView) under ClientState, and the first whose DLL exists wins. Every folder must be
 * an absolute drive-letter path.
 */
#include "shell/win32/runtime_discovery.hpp"

#include <algorithm>

#include "shell/win32/fixed_runtime.hpp"

namespace shell::win32 {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool is_ascii_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Characters Windows never accepts in a file name; ':' is allowed only after the drive letter.
bool is_refused_in_path(wchar_t c) {
  // Control characters below 0x20 are refused as well.
  return c < 0x20 || std::wstring_view(L"<>\"|?*:").find(c) != std::wstring_view::npos;
}

std::wstring client_key(std::wstring_view kind, const RuntimeChannel& channel) {
  return L"Software\\Microsoft\\EdgeUpdate\\" + std::wstring(kind) + L"\\" +
         std::wstring(channel.client_id);
}

std::optional<FoundRuntime> installed_runtime(RuntimeSystem& system, RegistryRoot root,
                                              const RuntimeChannel& channel) {
  const auto version = system.registry_text(root, client_key(L"Clients", channel), L"pv");
  if (!version || !is_runtime_version(*version)) return std::nullopt;
  const auto folder = system.registry_text(root, client_key(L"ClientState", channel), L"EBWebView");
  if (!folder) return std::nullopt;
  auto dll = client_dll_in(*folder);
  if (!dll || !system.is_file(*dll)) return std::nullopt;
  return FoundRuntime{std::move(*dll), *version, RuntimeType::installed};
}

// A fixed-version runtime's version is its client DLL's file version.
std::optional<FoundRuntime> fixed_version_runtime(RuntimeSystem& system, std::wstring_view folder) {
  auto dll = client_dll_in(folder);
  if (!dll || !system.is_file(*dll)) return std::nullopt;
  const auto version = system.file_version(*dll);
  if (!version || !is_runtime_version(*version)) return std::nullopt;
  return FoundRuntime{std::move(*dll), *version, RuntimeType::fixed_version};
}

}  // namespace

bool is_absolute_local_path(std::wstring_view path) {
  // Only drive-letter paths such as "C:\rt" pass; "\\server\share", "rt" and "C:rt" all fail here.
  if (path.size() < 3 || !is_ascii_letter(path[0]) || path[1] != L':' || !is_separator(path[2])) {
    return false;
  }
  // The scan starts at the separator, so the drive's colon is skipped while "C:\a:b" is refused.
  return std::none_of(path.begin() + 2, path.end(), is_refused_in_path);
}

bool is_runtime_version(std::wstring_view version) {
  int parts = 0;
  bool any_nonzero = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(version.find(L'.', start), version.size());
    const std::wstring_view part = version.substr(start, end - start);
    // Allowing five digits at most keeps value within 99999, so it cannot overflow before the
    // 65535 check.
    if (part.empty() || part.size() > 5) return false;
    unsigned long value = 0;
    for (wchar_t c : part) {
      if (c < L'0' || c > L'9') return false;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (value > 65535) return false;
    any_nonzero = any_nonzero || value != 0;
    ++parts;
    if (end == version.size()) break;
    start = end + 1;
  }
  return parts == 4 && any_nonzero;
}

std::optional<std::wstring> client_dll_in(std::wstring_view runtime_folder) {
  if (!is_absolute_local_path(runtime_folder)) return std::nullopt;
  // "C:\" keeps its separator; any other trailing one goes.
  while (runtime_folder.size() > 3 && is_separator(runtime_folder.back())) {
    runtime_folder.remove_suffix(1);
  }
  std::wstring dll(runtime_folder);
  if (!is_separator(dll.back())) dll += L'\\';
  dll += client_dll_subpath;
  // Longer paths are refused; the registry reader in the loader sizes its buffer to this same
  // limit.
  if (dll.size() > max_client_dll_path) return std::nullopt;
  return dll;
}

std::vector<RuntimeChannel> channel_search_order(std::span<const RuntimeChannel> channels,
                                                 bool least_stable_first) {
  std::vector<RuntimeChannel> order(channels.begin(), channels.end());
  if (least_stable_first) std::reverse(order.begin(), order.end());
  return order;
}

std::optional<FoundRuntime> discover_runtime(RuntimeSystem& system,
                                             std::span<const RuntimeChannel> channels) {
  if (const auto folder = system.variable(browser_folder_variable)) {
    // A set variable decides alone: a bad folder there yields nothing, with no fallback to
    // installed runtimes.
    return fixed_version_runtime(system, *folder);
  }
  // Only the exact value "1" reverses the order; an unset variable compares unequal.
  const bool least_stable_first = system.variable(channel_preference_variable) == L"1";
  for (const auto& channel : channel_search_order(channels, least_stable_first)) {
    // Within a channel, the user's install comes before the machine's, but an earlier channel
    // installed per machine still beats a later one installed per user.
    for (const RegistryRoot root : {RegistryRoot::current_user, RegistryRoot::local_machine}) {
      if (auto found = installed_runtime(system, root, channel)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace shell::win32
