// The loader's exports, the environment, and the browser process behind it: the loader's
// documented environment variables, the checks of the host's options object, and the one
// browser process that a user-data folder can have.
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

// An installed runtime new enough for what the host's SDK asks.
constexpr std::wstring_view browser_version = L"138.0.3351.55";
// What an options object made with the SDK of our declarations reports.
constexpr std::wstring_view sdk_browser_version = L"138.0.3351.48";

// An interface no options object can know (a made-up IID): the runtime asks for newer options
// interfaces the same way, and an object must answer E_NOINTERFACE.
constexpr IID unknown_iid = {
    0x5a17c0de, 0x2d1f, 0x4c3b, {0x9e, 0x10, 0x7a, 0x55, 0x21, 0x0b, 0x63, 0x4f}};

// What the host's options object says, read as the runtime reads it.
struct Options {
  std::wstring additional_browser_arguments;
  std::wstring language;
  std::wstring target_compatible_browser_version;
  bool single_sign_on = false;
  Json log = Json::object();
};

std::wstring read_text(ICoreWebView2EnvironmentOptions& options,
                       HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
                       const char* name, Json& log) {
  LPWSTR raw = nullptr;
  const HRESULT result = (options.*get)(&raw);
  if (FAILED(result)) {
    log[name] = {{"hresult", result}};
    return {};
  }
  const auto text = take_host_string(raw, name);
  log[name] = text ? Json(to_utf8(*text)) : Json(nullptr);
  return text.value_or(L"");
}

// The runtime queries the options object for newer interfaces; a wrong answer is the host's
// fault.
void check_interfaces(ICoreWebView2EnvironmentOptions& options) {
  for (const auto& [iid, name] : {std::pair{unknown_iid, "an unknown interface"},
                                  std::pair{IID_ICoreWebView2Environment, "the environment"}}) {
    void* out = &options;  // anything but null: the object must clear it
    const HRESULT result = options.QueryInterface(iid, &out);
    if (result != E_NOINTERFACE || out != nullptr) {
      violation(
          "the options object does not answer E_NOINTERFACE and null for an interface it "
          "lacks",
          {{"asked_for", name}, {"hresult", result}});
      if (SUCCEEDED(result) && out != nullptr) static_cast<IUnknown*>(out)->Release();
    }
  }
  ComPtr<IUnknown> unknown;
  if (FAILED(options.QueryInterface(shell::win32::iid_of<IUnknown>(),
                                    reinterpret_cast<void**>(unknown.put()))) ||
      !unknown) {
    violation("the options object does not answer IUnknown");
  }
}

Options read_options(ICoreWebView2EnvironmentOptions* given) {
  Options options;
  if (given == nullptr) {
    options.log = nullptr;
    return options;
  }
  auto held = HostRef<ICoreWebView2EnvironmentOptions>::receive(given, "environment options");
  check_interfaces(*held.get());
  options.additional_browser_arguments =
      read_text(*held.get(), &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
                "AdditionalBrowserArguments", options.log);
  options.language = read_text(*held.get(), &ICoreWebView2EnvironmentOptions::get_Language,
                               "Language", options.log);
  options.target_compatible_browser_version =
      read_text(*held.get(), &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion,
                "TargetCompatibleBrowserVersion", options.log);
  BOOL allow = FALSE;
  const HRESULT result = held->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
  options.single_sign_on = SUCCEEDED(result) && allow != FALSE;
  options.log["AllowSingleSignOnUsingOSPrimaryAccount"] =
      SUCCEEDED(result) ? Json(allow != FALSE) : Json({{"hresult", result}});
  if (options.target_compatible_browser_version != sdk_browser_version) {
    violation("TargetCompatibleBrowserVersion is not the SDK's runtime version",
              {{"got", to_utf8(options.target_compatible_browser_version)},
               {"want", to_utf8(sdk_browser_version)}});
  }
  return options;
}

// Every WEBVIEW2_* variable as this process sees it when the host calls the loader.
Json loader_variables() {
  Json result = Json::object();
  LPWCH block = GetEnvironmentStringsW();
  if (block == nullptr) return result;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    if (text.rfind(L"WEBVIEW2_", 0) != 0) continue;
    std::size_t equals = text.find(L'=');
    if (equals == std::wstring_view::npos) continue;
    result[to_utf8(text.substr(0, equals))] = to_utf8(text.substr(equals + 1));
  }
  FreeEnvironmentStringsW(block);
  return result;
}

// A documented loader variable; an empty one counts as unset.
std::optional<std::wstring> loader_variable(const wchar_t* name) {
  auto value = environment_variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the loader finds the runtime: the fixed-version folder that the variable or the caller
// names, or the installed runtime. A fixed folder counts only with the runtime's client DLL in
// it, as the loader looks for it.
struct RuntimeLookup {
  HRESULT result = S_OK;
  Json browser_folder = nullptr;
};

RuntimeLookup find_runtime(PCWSTR browser_folder) {
  RuntimeLookup lookup;
  std::optional<std::wstring> folder = loader_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (!folder && browser_folder != nullptr && *browser_folder != L'\0') folder = browser_folder;
  if (folder) {
    lookup.browser_folder = to_utf8(*folder);
    if (!is_file(*folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")) {
      lookup.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return lookup;
  }
  const auto absent = mode_values("absent");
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
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  if (const auto slash = folder.find_last_of(L"\\/"); slash != std::wstring::npos) {
    const std::wstring name = folder.substr(slash + 1);
    folder = folder.substr(0, slash + 1) + name + L".WebView2";
  }
  return folder;
}

// The browser process of this host: one per process here, started with the first environment and
// ended by a test. A user-data folder belongs to one browser process at a time, across
// processes: the folder's options are published in a named section that lives as long as the
// browser process that made it.
struct BrowserProcess {
  int generation = 0;
  bool running = false;
  bool restart_fails = false;
  HANDLE folder_claim = nullptr;
};

BrowserProcess& browser() {
  static BrowserProcess process;
  return process;
}

std::wstring folder_claim_name(const std::wstring& folder) {
  std::uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : folder) {
    hash ^= static_cast<std::uint64_t>(towlower(c));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\ZevStandInBrowser-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Claims `folder` for this process's browser with `options`; false when another process's
// running browser has it with other options.
bool claim_folder(const std::wstring& folder, const std::wstring& options) {
  constexpr DWORD size = 65536;
  const std::wstring name = folder_claim_name(folder);
  HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (section == nullptr) return true;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  auto* text = static_cast<wchar_t*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (text == nullptr) {
    CloseHandle(section);
    return true;
  }
  const std::size_t room = size / sizeof(wchar_t) - 1;
  bool same = true;
  if (existed && browser().folder_claim == nullptr) {
    same = std::wstring_view(text) == std::wstring_view(options).substr(0, room);
  } else if (!existed) {
    options.copy(text, room);
  }
  UnmapViewOfFile(text);
  if (browser().folder_claim == nullptr) {
    browser().folder_claim = section;
  } else {
    CloseHandle(section);
  }
  return same;
}

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Environment";

  Environment(int generation, HRESULT controller_refusal)
      : m_generation(generation), m_controller_refusal(controller_refusal) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) noexcept override {
    if (handler == nullptr) return E_POINTER;
    record({{"event", "create_controller"},
            {"parent", reinterpret_cast<std::uintptr_t>(parent)},
            {"parent_is_window", IsWindow(parent) != FALSE}});
    if (!IsWindow(parent)) return E_INVALIDARG;
    if (!browser_running(m_generation)) return invalid_state;
    create_controller(ComPtr<ICoreWebView2Environment>::retain(this), m_generation, parent,
                      HostRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::receive(
                          handler, "controller completion handler"),
                      m_controller_refusal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) noexcept override {
    if (response == nullptr) return E_POINTER;
    *response = make_response(content, status, reason, headers).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) noexcept override {
    return out_string(browser_version, version);
  }
  FAKE_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  int m_generation;
  HRESULT m_controller_refusal;
  EventTable m_events{"ICoreWebView2Environment"};
};

}  // namespace

bool browser_running(int generation) noexcept {
  return browser().running && browser().generation == generation;
}

void end_browser_process(bool restart_fails) {
  browser().running = false;
  browser().restart_fails = restart_fails;
  if (browser().folder_claim != nullptr)
    CloseHandle(std::exchange(browser().folder_claim, nullptr));
  record({{"event", "browser_process_ended"}, {"restart_fails", restart_fails}});
}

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
    const auto runtime = fake::find_runtime(browserExecutableFolder);
    // The loader's variables come before what the caller passes.
    const std::wstring user_data = fake::loader_variable(L"WEBVIEW2_USER_DATA_FOLDER")
                                       .value_or(userDataFolder != nullptr && *userDataFolder
                                                     ? std::wstring(userDataFolder)
                                                     : fake::default_user_data_folder());
    const std::wstring arguments = fake::loader_variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")
                                       .value_or(options.additional_browser_arguments);
    const auto fixed = fake::environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    record({{"event", "create_environment"},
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
    if (environmentCreatedHandler == nullptr) return E_POINTER;
    if (FAILED(runtime.result)) return runtime.result;
    auto done = fake::HostRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::receive(
        environmentCreatedHandler, "environment completion handler");

    auto& browser = fake::browser();
    if (!browser.running && browser.restart_fails) {
      fake::complete_later(done, [](auto& handler) { handler.Invoke(E_FAIL, nullptr); });
      return S_OK;
    }
    if (!browser.running) {
      browser.running = true;
      ++browser.generation;
    }
    // Another process's browser with other options keeps the folder: the controller is refused.
    const bool claimed =
        fake::claim_folder(user_data, arguments + L'\n' + options.language + L'\n' +
                                          (options.single_sign_on ? L"sso" : L"no sso"));
    auto environment =
        fake::make<fake::Environment>(browser.generation, claimed ? S_OK : fake::invalid_state);
    fake::complete_later(done,
                         [environment](auto& handler) { handler.Invoke(S_OK, environment.get()); });
    return S_OK;
  } catch (...) {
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
  if (version1 == nullptr || version2 == nullptr || result == nullptr) return E_POINTER;
  // Dotted numbers compared part by part; a missing part counts as 0.
  auto next = [](PCWSTR& text) {
    unsigned long value = 0;
    while (*text >= L'0' && *text <= L'9')
      value = value * 10 + static_cast<unsigned long>(*text++ - L'0');
    if (*text == L'.') ++text;
    return value;
  };
  PCWSTR a = version1;
  PCWSTR b = version2;
  *result = 0;
  while (*a != L'\0' || *b != L'\0') {
    unsigned long x = next(a);
    unsigned long y = next(b);
    if (x != y) {
      *result = x < y ? -1 : 1;
      break;
    }
    if ((*a != L'\0' && (*a < L'0' || *a > L'9')) || (*b != L'\0' && (*b < L'0' || *b > L'9'))) {
      return E_INVALIDARG;
    }
  }
  return S_OK;
}

}  // extern "C"
