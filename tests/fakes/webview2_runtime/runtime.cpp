// The loader exports and the environment of the stand-in runtime, and the log every test reads.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

// A version that any host accepts as a present runtime.
constexpr std::wstring_view browser_version = L"131.0.2903.70";

std::wstring environment_variable(const wchar_t* name, bool* present) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  *present = size != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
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

Json read_options(ICoreWebView2EnvironmentOptions* options) {
  if (options == nullptr) return nullptr;
  Json result = Json::object();
  auto text = [&](const char* name,
                  HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    CoTaskString value;
    HRESULT hr = (options->*get)(value.put());
    result[name] = SUCCEEDED(hr) ? text_or_null(value.get()) : Json({{"hresult", hr}});
  };
  text("AdditionalBrowserArguments",
       &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  text("Language", &ICoreWebView2EnvironmentOptions::get_Language);
  text("TargetCompatibleBrowserVersion",
       &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  BOOL allow = FALSE;
  HRESULT hr = options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
  result["AllowSingleSignOnUsingOSPrimaryAccount"] =
      SUCCEEDED(hr) ? Json(allow != FALSE) : Json({{"hresult", hr}});
  return result;
}

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  static constexpr const char* interface_name = "ICoreWebView2Environment";

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) noexcept override {
    if (handler == nullptr) return E_POINTER;
    record({{"event", "create_controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
    if (!IsWindow(parent)) return E_INVALIDARG;
    auto self = ComPtr<ICoreWebView2Environment>::retain(this);
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
    post_later([self, done, parent] {
      if (!IsWindow(parent)) {
        done->Invoke(E_ABORT, nullptr);
        return;
      }
      auto controller = make_controller(self, parent);
      done->Invoke(controller ? S_OK : E_OUTOFMEMORY, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) noexcept override {
    if (response == nullptr) return E_POINTER;
    try {
      *response = make_response(content, status, reason, headers).detach();
    } catch (...) {
      *response = nullptr;
    }
    return *response != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) noexcept override {
    return out_string(browser_version, version);
  }
  FAKE_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  EventTable m_events{"ICoreWebView2Environment"};
};

// Message-only window of the calling thread through which asynchronous completions run.
constexpr UINT run_later_message = WM_APP + 1;

LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == run_later_message) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    try {
      (*work)();
    } catch (...) {
      record({{"event", "stand_in_error"}, {"where", "asynchronous completion"}});
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND dispatcher_window() {
  thread_local HWND window = nullptr;
  if (window != nullptr) return window;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = dispatcher_proc;
  window_class.hInstance = module_instance();
  window_class.lpszClassName = L"ZevFakeWebView2Dispatcher";
  RegisterClassExW(&window_class);
  window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  return window;
}

std::FILE* log_file() {
  static std::FILE* file = [] {
    bool present = false;
    std::wstring path = environment_variable(L"ZEV_FAKE_WEBVIEW2_LOG", &present);
    return path.empty() ? nullptr : _wfopen(path.c_str(), L"ab");
  }();
  return file;
}

}  // namespace

void record(Json event) {
  std::FILE* file = log_file();
  if (file == nullptr) return;
  static long sequence = 0;
  event["seq"] = ++sequence;
  std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

Json text_or_null(const wchar_t* text) {
  return text == nullptr ? Json(nullptr) : Json(to_utf8(text));
}

void post_later(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  if (!PostMessageW(dispatcher_window(), run_later_message, 0, reinterpret_cast<LPARAM>(heap))) {
    delete heap;
    record({{"event", "stand_in_error"}, {"where", "PostMessageW"}});
  }
}

HINSTANCE module_instance() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&module_instance), &module);
  return module;
}

HRESULT unused(const char* interface_name, const char* method) {
  record({{"event", "unimplemented_call"}, {"interface", interface_name}, {"method", method}});
  return E_NOTIMPL;
}

HRESULT EventTable::add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  try {
    m_entries.push_back({event, m_next, ComPtr<IUnknown>::retain(handler)});
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  token->value = m_next++;
  record({{"event", "handler_added"}, {"on", m_owner}, {"name", event}});
  return S_OK;
}

HRESULT EventTable::remove(const char* event, EventRegistrationToken token) {
  std::erase_if(m_entries, [&](const Entry& entry) {
    return entry.event == event && entry.token == token.value;
  });
  record({{"event", "handler_removed"}, {"on", m_owner}, {"name", event}});
  return S_OK;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63],
            alphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned n = bytes[i] << 16;
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace fake

using fake::Json;
using fake::record;
using fake::text_or_null;

namespace {

// Tests make the runtime look absent with ZEV_FAKE_WEBVIEW2_ABSENT=1.
bool runtime_absent() {
  bool present = false;
  return fake::environment_variable(L"ZEV_FAKE_WEBVIEW2_ABSENT", &present) == L"1";
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  try {
    bool present = false;
    std::wstring fixed =
        fake::environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", &present);
    DWORD attributes =
        userDataFolder != nullptr ? GetFileAttributesW(userDataFolder) : INVALID_FILE_ATTRIBUTES;
    record({{"event", "create_environment"},
            {"browser_executable_folder", text_or_null(browserExecutableFolder)},
            {"user_data_folder", text_or_null(userDataFolder)},
            {"user_data_folder_is_directory",
             attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0},
            {"options", fake::read_options(environmentOptions)},
            {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
             present ? Json(fake::to_utf8(fixed)) : Json(nullptr)},
            {"loader_variables", fake::loader_variables()}});
    if (environmentCreatedHandler == nullptr) return E_POINTER;
    if (runtime_absent()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    auto done = fake::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(
        environmentCreatedHandler);
    fake::post_later([done] {
      auto environment = shell::win32::make_com<fake::Environment>();
      done->Invoke(environment ? S_OK : E_OUTOFMEMORY, environment.get());
    });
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
    record({{"event", "browser_version_query"},
            {"browser_executable_folder", text_or_null(browserExecutableFolder)},
            {"options", fake::read_options(environmentOptions)}});
    if (versionInfo == nullptr) return E_POINTER;
    *versionInfo = nullptr;
    if (runtime_absent()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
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
