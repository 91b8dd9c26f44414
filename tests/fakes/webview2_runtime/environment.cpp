// The environment and the browser process behind it, whichever export the host called: the
// checks of the host's options object, and the one browser process that a user-data folder can
// have.
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

// What an options object made with the SDK of our declarations reports.
constexpr std::wstring_view sdk_browser_version = L"138.0.3351.48";

// An interface no options object can know (a made-up IID): the runtime asks for newer options
// interfaces the same way, and an object must answer E_NOINTERFACE.
constexpr IID unknown_iid = {
    0x5a17c0de, 0x2d1f, 0x4c3b, {0x9e, 0x10, 0x7a, 0x55, 0x21, 0x0b, 0x63, 0x4f}};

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
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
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
    if (HRESULT thread = on_owner_thread(m_thread, interface_name); FAILED(thread)) return thread;
    if (response == nullptr) return E_POINTER;
    *response = nullptr;
    if (injected_failure("CreateWebResourceResponse")) return E_OUTOFMEMORY;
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
  DWORD m_thread = GetCurrentThreadId();
  EventTable m_events{"ICoreWebView2Environment"};
};

}  // namespace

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

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring module_path() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module_instance(), path, MAX_PATH);
  return std::wstring(path, length);
}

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

HRESULT start_environment(const std::wstring& user_data_folder, const std::wstring& arguments,
                          const Options& options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  if (mode("refuse_environment")) return E_ACCESSDENIED;
  read_default_background();
  auto done = HostRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::receive(
      handler, "environment completion handler");

  auto& process = browser();
  if (!process.running && process.restart_fails) {
    complete_later(done, [](auto& completed) { completed.Invoke(E_FAIL, nullptr); });
    return S_OK;
  }
  if (!process.running) {
    process.running = true;
    ++process.generation;
  }
  // Another process's browser with other options keeps the folder: the controller is refused.
  const bool claimed =
      claim_folder(user_data_folder, arguments + L'\n' + options.language + L'\n' +
                                         (options.single_sign_on ? L"sso" : L"no sso"));
  auto environment = make<Environment>(process.generation, claimed ? S_OK : invalid_state);
  complete_later(done,
                 [environment](auto& completed) { completed.Invoke(S_OK, environment.get()); });
  return S_OK;
}

}  // namespace fake
