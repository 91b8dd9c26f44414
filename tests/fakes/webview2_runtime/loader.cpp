// The loader's exports (WebView2Loader.dll): how the loader finds the runtime, and its
// documented environment variables.
#include "fake_runtime.hpp"

namespace fake {
namespace {

// A documented loader variable; an empty one counts as unset.
std::optional<std::wstring> loader_variable(const wchar_t* name) {
  // An empty value is folded into nullopt, so a variable set to "" behaves as if it were unset and
  // every caller's value_or fallback applies.
  auto value = environment_variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool is_file(const std::wstring& path) {
  // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES for a missing path. A directory is
  // rejected, so a folder that happens to carry the DLL's name does not count as the DLL.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where the loader finds the runtime: the fixed-version folder that the variable or the caller
// names, or the installed runtime. A fixed folder counts only with the runtime's client DLL in
// it, as the loader looks for it.
struct RuntimeLookup {
  // This stays S_OK unless the chosen fixed folder lacks the client DLL, or the "absent" mode asks
  // for an error. Callers log first and check it afterwards.
  HRESULT result = S_OK;
  // This holds the UTF-8 form of the fixed folder that was chosen. It stays JSON null when the
  // installed runtime is used, and it is logged as the effective folder either way.
  Json browser_folder = nullptr;
};

RuntimeLookup find_runtime(PCWSTR browser_folder) {
  RuntimeLookup lookup;
  std::optional<std::wstring> folder = loader_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  // The variable wins over the argument, and an empty argument counts as none. For example, a
  // caller passing L"" with the variable unset falls through to the installed-runtime path.
  if (!folder && browser_folder != nullptr && *browser_folder != L'\0') folder = browser_folder;
  if (folder) {
    lookup.browser_folder = to_utf8(*folder);
    // Only the x64 layout is probed. For example, folder C:\rt is accepted only if
    // C:\rt\EBWebView\x64\EmbeddedBrowserWebView.dll is a file.
    if (!is_file(*folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")) {
      lookup.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // This returns before the "absent" mode is read, so that mode only affects lookups of the
    // installed runtime.
    return lookup;
  }
  const auto absent = mode_values("absent");
  // Only a first value of "error" makes the lookup fail. "null" is handled by
  // runtime_reported_as_null, and any other value or no value means the runtime is present.
  if (!absent.empty() && absent.front() == "error") {
    lookup.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  return lookup;
}

bool runtime_reported_as_null() {
  const auto absent = mode_values("absent");
  return !absent.empty() && absent.front() == "null";
}

// The default user-data folder: "<executable>.WebView2" beside the executable.
std::wstring default_user_data_folder() {
  wchar_t path[MAX_PATH] = {};
  // With a null module handle, GetModuleFileNameW gives the running executable's path. The zeroed
  // buffer keeps the string terminated even if the call writes nothing.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  // The extension is kept: C:\app\host.exe becomes C:\app\host.exe.WebView2. A path with no
  // separator is returned unchanged, without the suffix.
  if (const auto slash = folder.find_last_of(L"\\/"); slash != std::wstring::npos) {
    const std::wstring name = folder.substr(slash + 1);
    folder = folder.substr(0, slash + 1) + name + L".WebView2";
  }
  return folder;
}

}  // namespace
}  // namespace fake

using fake::Json;
using fake::record;
using fake::text_or_null;

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  try {
    fake::start_control();
    const auto options = fake::read_options(environmentOptions);
    // The lookup runs before recording, so the effective folder is logged even when the runtime is
    // missing.
    const auto runtime = fake::find_runtime(browserExecutableFolder);
    // The loader's variables come before what the caller passes.
    const std::wstring user_data = fake::loader_variable(L"WEBVIEW2_USER_DATA_FOLDER")
                                       .value_or(userDataFolder != nullptr && *userDataFolder
                                                     ? std::wstring(userDataFolder)
                                                     : fake::default_user_data_folder());
    const std::wstring arguments = fake::loader_variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")
                                       .value_or(options.additional_browser_arguments);
    // This is read raw rather than through loader_variable, so a variable that is set but empty is
    // logged as "" while find_runtime treats it as unset.
    const auto fixed = fake::environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    // Recording comes before every argument and runtime check, so even calls that fail still leave
    // a create_environment entry.
    record({{"event", "create_environment"},
            {"export", "CreateCoreWebView2EnvironmentWithOptions"},
            {"module", fake::to_utf8(fake::module_path())},
            {"browser_executable_folder", text_or_null(browserExecutableFolder)},
            {"user_data_folder", text_or_null(userDataFolder)},
            {"user_data_folder_is_directory",
             userDataFolder != nullptr && fake::is_folder(userDataFolder)},
            {"options", options.log},
            {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed ? Json(fake::to_utf8(*fixed)) : Json()},
            {"loader_variables", fake::loader_variables()},
            {"effective",
             {{"browser_folder", runtime.browser_folder},
              {"user_data_folder", fake::to_utf8(user_data)},
              {"additional_browser_arguments", fake::to_utf8(arguments)}}}});
    // A null handler is reported ahead of a missing runtime.
    if (environmentCreatedHandler == nullptr) return E_POINTER;
    if (FAILED(runtime.result)) return runtime.result;
    return fake::start_environment(user_data, arguments, options, environmentCreatedHandler);
  } catch (...) {
    // Every C++ exception is turned into an HRESULT, so none crosses the C export boundary.
    return E_UNEXPECTED;
  }
}

HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr,
                                                  environmentCreatedHandler);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browserExecutableFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    LPWSTR* versionInfo) {
  try {
    // The version query records and resolves the folder the same way environment creation does,
    // including the variable taking precedence.
    const auto runtime = fake::find_runtime(browserExecutableFolder);
    record({{"event", "browser_version_query"},
            {"browser_executable_folder", text_or_null(browserExecutableFolder)},
            {"effective_browser_folder", runtime.browser_folder},
            {"options", environmentOptions != nullptr ? Json("given") : Json()}});
    if (versionInfo == nullptr) return E_POINTER;
    *versionInfo = nullptr;
    if (FAILED(runtime.result)) return runtime.result;
    // The loader may also say "no runtime" by succeeding without a version.
    if (fake::runtime_reported_as_null()) return S_OK;
    // On success the caller receives browser_version through out_string.
    return fake::out_string(fake::browser_version, versionInfo);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                    LPWSTR* versionInfo) {
  return GetAvailableCoreWebView2BrowserVersionStringWithOptions(browserExecutableFolder, nullptr,
                                                                 versionInfo);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  // After this check, all three pointers are known to be non-null.
  if (version1 == nullptr || version2 == nullptr || result == nullptr) return E_POINTER;
  // Dotted numbers compared part by part; a missing part counts as 0.
  auto next = [](PCWSTR& text) {
    // Digits are accumulated until the first non-digit. An empty part, as at the end of a string,
    // yields 0.
    unsigned long value = 0;
    while (*text >= L'0' && *text <= L'9')
      value = value * 10 + static_cast<unsigned long>(*text++ - L'0');
    // At most one dot is skipped, so "1..2" leaves the pointer on a dot and trips the format check
    // below.
    if (*text == L'.') ++text;
    return value;
  };
  PCWSTR a = version1;
  PCWSTR b = version2;
  *result = 0;
  // The loop runs while either string has text left, and the exhausted side keeps supplying 0. For
  // example, "1.2" vs "1.2.0" compares 1=1, 2=2, 0=0, giving 0. "1.10" vs "1.9" gives 1, because
  // 10>9. Two empty strings skip the loop and give 0.
  while (*a != L'\0' || *b != L'\0') {
    unsigned long x = next(a);
    unsigned long y = next(b);
    // The first differing part decides the result. The check below is skipped for it, so "2x" vs
    // "1" returns 1 with S_OK.
    if (x != y) {
      *result = x < y ? -1 : 1;
      break;
    }
    // A pointer left on a non-digit means the text is not dotted numbers (e.g. "1.2a" or "1..2"),
    // so the comparison fails with E_INVALIDARG.
    if ((*a != L'\0' && (*a < L'0' || *a > L'9')) || (*b != L'\0' && (*b < L'0' || *b > L'9'))) {
      return E_INVALIDARG;
    }
  }
  return S_OK;
}

}  // extern "C"
