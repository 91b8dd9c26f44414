// The stand-in runtime holds the host to the real runtime's rules: these tests load it as the
// host does and break each rule on purpose, to see that the stand-in reports it.
#include <windows.h>

#include <gtest/gtest.h>
#include <ole2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/win32/com.hpp"

#ifndef ZEV_STAND_IN_LOADER
#error "ZEV_STAND_IN_LOADER must name the stand-in WebView2Loader.dll"
#endif
#ifndef ZEV_STAND_IN_CLIENT
#error "ZEV_STAND_IN_CLIENT must name the stand-in EmbeddedBrowserWebView.dll"
#endif

namespace {

using shell::win32::ComObject;
using shell::win32::ComPtr;
using Json = nlohmann::json;

// The build tree's path under Wine, whose drive Z: is the Unix root.
std::wstring stand_in_path(const char* dll = ZEV_STAND_IN_LOADER) {
  // A build path such as "/b/x.dll" becomes "Z:\b\x.dll".
  std::wstring path = L"Z:" + shell::win32::to_wide(dll);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// An options object with the faults a test asks for.
class Options final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  // Chooses the allocator that give uses for returned strings.
  enum class Strings { task_memory, heap };

  Options(std::wstring target, Strings strings, bool answers_everything)
      : m_target(std::move(target)), m_strings(strings), m_answers_everything(answers_everything) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    // With answers_everything set, every IID gets this object, even interfaces it does not
    // implement. ChecksTheOptionsObject expects a logged violation naming E_NOINTERFACE for this.
    if (!m_answers_everything) return ComObject::QueryInterface(iid, out);
    *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override {
    return give(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) noexcept override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override {
    return give(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override {
    return give(m_target, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) noexcept override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) noexcept override {
    return S_OK;
  }

 private:
  // task_memory strings can be freed with CoTaskMemFree. heap strings come from new[], so the
  // DLL's DidAlloc check rejects them.
  HRESULT give(const std::wstring& text, LPWSTR* value) const noexcept {
    if (m_strings == Strings::task_memory) {
      *value = shell::win32::co_task_copy(text);
    } else {
      // Memory the runtime cannot free with CoTaskMemFree.
      *value = new wchar_t[text.size() + 1];
      text.copy(*value, text.size());
      (*value)[text.size()] = L'\0';
    }
    return S_OK;
  }

  std::wstring m_target;
  Strings m_strings;
  bool m_answers_everything;
};

using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
using CreateClientEnvironment = decltype(&CreateWebViewEnvironmentWithOptionsInternal);
using VersionQuery = decltype(&GetAvailableCoreWebView2BrowserVersionString);

// Passed as the target compatible browser version unless a test gives another.
constexpr const wchar_t* sdk_version = L"138.0.3351.48";

class StandIn : public ::testing::Test {
 protected:
  // The log name holds the process id and the test name, so runs and tests never share a file. The
  // log is removed first so events() sees only this test's lines. Modes and the browser folder are
  // cleared so one test's settings do not carry into the next.
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    m_log =
        std::filesystem::path(folder) /
        (L"stand-in-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         shell::win32::to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         L".jsonl");
    std::filesystem::remove(m_log);
    SetEnvironmentVariableW(L"ZEV_FAKE_WEBVIEW2_LOG", m_log.c_str());
    SetEnvironmentVariableW(L"ZEV_FAKE_WEBVIEW2_MODES", nullptr);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  }
  void TearDown() override {
    // Unloading first lets DllMain close its log handle before the file is removed.
    unload();
    std::filesystem::remove(m_log);
  }

  void load() {
    m_module = LoadLibraryW(stand_in_path().c_str());
    ASSERT_NE(m_module, nullptr);
    m_create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(m_module, "CreateCoreWebView2EnvironmentWithOptions")));
    m_version = reinterpret_cast<VersionQuery>(reinterpret_cast<void*>(
        GetProcAddress(m_module, "GetAvailableCoreWebView2BrowserVersionString")));
    ASSERT_NE(m_create, nullptr);
    ASSERT_NE(m_version, nullptr);
  }
  // FreeLibrary runs DllMain's detach with reserved null, which logs the unload report, leaks
  // included. That is why tests unload before reading violations.
  void unload() {
    if (m_module != nullptr) FreeLibrary(std::exchange(m_module, nullptr));
    m_create = nullptr;
    m_version = nullptr;
    m_create_client = nullptr;
  }

  // The stand-in as the runtime's client DLL, which has only the one export.
  void load_client() {
    // Shares m_module with load(), so a test loads either one or the other at a time.
    m_module = LoadLibraryW(stand_in_path(ZEV_STAND_IN_CLIENT).c_str());
    ASSERT_NE(m_module, nullptr);
    m_create_client = reinterpret_cast<CreateClientEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(m_module, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_NE(m_create_client, nullptr);
  }

  // Asks for an environment and runs the message loop until it arrives (or ten seconds pass),
  // through the loader's export or, when loaded, the client's. `completed_inside` tells whether
  // the handler ran inside the call.
  ComPtr<ICoreWebView2Environment> environment(ICoreWebView2EnvironmentOptions* options,
                                               bool* completed_inside = nullptr) {
    ComPtr<ICoreWebView2Environment> result;
    bool completed = false;
    auto handler =
        shell::win32::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT, ICoreWebView2Environment* environment) {
              completed = true;
              result = ComPtr<ICoreWebView2Environment>::retain(environment);
            });
    // The client gets true, 0 and "C:\data". TheClientDllTakesTheFolderItIsGivenAndNoVariable
    // checks these same values in the log.
    const HRESULT called = m_create_client != nullptr
                               ? m_create_client(true, 0, L"C:\\data", options, handler.get())
                               : m_create(nullptr, nullptr, options, handler.get());
    EXPECT_EQ(called, S_OK);
    // Taken right after the call returns and before any message is pumped, so it is true only if
    // the handler ran inside the call.
    if (completed_inside != nullptr) *completed_inside = completed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Messages are pumped until the handler sets completed or the deadline passes. The posted
    // completions run from here.
    while (!completed && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(10);
    }
    EXPECT_TRUE(completed);
    return result;
  }

  ComPtr<Options> options(std::wstring target = sdk_version,
                          Options::Strings strings = Options::Strings::task_memory,
                          bool answers_everything = false) {
    return shell::win32::make_com<Options>(std::move(target), strings, answers_everything);
  }

  std::vector<Json> events() const {
    std::vector<Json> found;
    std::ifstream file(m_log);
    // Every line is parsed, and a malformed line makes Json::parse throw.
    for (std::string line; std::getline(file, line);) found.push_back(Json::parse(line));
    return found;
  }

  // The violations the stand-in logged, by what it says.
  std::vector<std::string> violations() const {
    std::vector<std::string> found;
    for (const Json& event : events()) {
      if (event.value("event", "") == "violation") found.push_back(event.value("what", ""));
    }
    return found;
  }
  bool logged(std::string_view what) const {
    for (const auto& violation : violations()) {
      // Matching is by substring, so a test can name a violation by one word of its message.
      if (violation.find(what) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path m_log;
  HMODULE m_module = nullptr;
  CreateEnvironment m_create = nullptr;
  VersionQuery m_version = nullptr;
  CreateClientEnvironment m_create_client = nullptr;
};

TEST_F(StandIn, AHostThatFollowsTheRulesGetsNothingHeldAgainstIt) {
  // The loader and then the client DLL run in one test, writing to one log. Violations are read
  // after each unload, so leaks found at unload count too.
  for (const bool client : {false, true}) {
    client ? load_client() : load();
    auto given = options();
    // Starts true, so the check below proves the call really reported false.
    bool completed_inside = true;
    auto created = environment(given.get(), &completed_inside);
    EXPECT_FALSE(completed_inside) << "completions run later, from the message loop";
    EXPECT_TRUE(created);
    created.reset();
    unload();
    EXPECT_EQ(violations(), std::vector<std::string>{}) << (client ? "client DLL" : "loader");
  }
}

TEST_F(StandIn, TheClientDllChecksTheOptionsAndCountsObjects) {
  load_client();
  // detach keeps a reference that is never released. Together with answers_everything, this gives
  // both an E_NOINTERFACE violation and a leak.
  environment(options(sdk_version, Options::Strings::task_memory, true).get()).detach();
  unload();
  EXPECT_TRUE(logged("E_NOINTERFACE")) << m_log;
  EXPECT_TRUE(logged("leaked")) << m_log;
}

TEST_F(StandIn, TheClientDllTakesTheFolderItIsGivenAndNoVariable) {
  // These variables are set before the client loads. The assertions below expect the client to
  // ignore them.
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\from\\the\\variable");
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--from-the-variable");
  load_client();
  auto given = options();
  auto handler =
      shell::win32::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [](HRESULT, ICoreWebView2Environment*) {});
  // What no loader passes: an unknown runtime type, no folder.
  EXPECT_EQ(m_create_client(true, 2, L"C:\\data", given.get(), handler.get()), E_INVALIDARG);
  EXPECT_EQ(m_create_client(true, 0, nullptr, given.get(), handler.get()), E_INVALIDARG);
  EXPECT_EQ(m_create_client(true, 0, L"", given.get(), handler.get()), E_INVALIDARG);
  environment(given.get()).reset();
  unload();
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);

  std::vector<Json> created;
  std::ifstream file(m_log);
  for (std::string line; std::getline(file, line);) {
    const Json event = Json::parse(line);
    if (event.value("event", "") == "create_environment") created.push_back(event);
  }
  // Four create_environment events are expected: the three refused calls and the accepted one. The
  // last one is the accepted call.
  ASSERT_EQ(created.size(), 4u);
  const Json& last = created.back();
  EXPECT_EQ(last["export"], "CreateWebViewEnvironmentWithOptionsInternal");
  EXPECT_EQ(last["user_data_folder"], "C:\\data");
  EXPECT_EQ(last["check_running_instance"], true);
  EXPECT_EQ(last["runtime_type"], 0);
  // Comes from the options object, which gives "", and not from the variable set above.
  EXPECT_EQ(last["options"]["AdditionalBrowserArguments"], "");
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(StandIn, ReportsALeakWhenItGoes) {
  load();
  auto given = options();
  // The environment is never released, so unload should report it as leaked.
  environment(given.get()).detach();  // never released
  unload();
  EXPECT_TRUE(logged("leaked")) << m_log;
}

TEST_F(StandIn, ReportsAnOverRelease) {
  load();
  auto given = options();
  auto created = environment(given.get());
  ICoreWebView2Environment* stale = created.get();
  created.reset();
  // This Release balances no AddRef. The DLL is expected to log an over-release instead of freeing
  // the object twice.
  stale->Release();  // one more than it held: the released object answers, nothing crashes
  unload();
  EXPECT_TRUE(logged("over-release")) << m_log;
}

TEST_F(StandIn, ChecksTheOptionsObject) {
  struct Case {
    const char* name;
    ComPtr<Options> given;
    const char* violation;
  };
  load();
  // All cases run against one loaded DLL, and logged() searches the whole log, which holds every
  // case so far.
  const Case cases[] = {
      {"empty target version", options(L""), "TargetCompatibleBrowserVersion"},
      {"strings from another allocator", options(sdk_version, Options::Strings::heap),
       "CoTaskMemAlloc"},
      {"answers every interface", options(sdk_version, Options::Strings::task_memory, true),
       "E_NOINTERFACE"},
  };
  for (const auto& c : cases) {
    environment(c.given.get());
    EXPECT_TRUE(logged(c.violation)) << c.name;
  }
}

TEST_F(StandIn, ReportsAnUnloadBeforeOleUninitialize) {
  // The DLL is unloaded while OLE is still initialised, and the log is expected to name
  // OleUninitialize.
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  load();
  auto given = options();
  environment(given.get()).reset();
  unload();
  OleUninitialize();
  EXPECT_TRUE(logged("OleUninitialize")) << m_log;
}

// As the runtime: calls only from the environment's thread, and a background colour only
// transparent or opaque.
TEST_F(StandIn, RefusesCallsFromAnotherThreadAndHalfTransparentBackgrounds) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  load();
  auto given = options();
  auto created = environment(given.get());
  ASSERT_TRUE(created);
  // A message-only window: these tests run without a display.
  HWND window = CreateWindowExW(0, L"STATIC", L"host", 0, 0, 0, 200, 200, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ComPtr<ICoreWebView2Controller> controller;
  auto handler =
      shell::win32::make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [&](HRESULT, ICoreWebView2Controller* made) {
            controller = ComPtr<ICoreWebView2Controller>::retain(made);
          });
  // The controller arrives through a posted completion, so the loop below pumps messages until it
  // is set.
  ASSERT_EQ(created->CreateCoreWebView2Controller(window, handler.get()), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!controller && std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  ASSERT_TRUE(controller);

  // The other thread writes these results. WaitForSingleObject returns only after that thread has
  // ended, so reading them afterwards is ordered.
  struct Calls {
    ICoreWebView2Controller* controller;
    ICoreWebView2Environment* environment;
    HRESULT visible = S_OK;
    HRESULT response = S_OK;
  } calls{controller.get(), created.get()};
  HANDLE other = CreateThread(
      nullptr, 0,
      [](void* parameter) -> DWORD {
        auto& made_calls = *static_cast<Calls*>(parameter);
        made_calls.visible = made_calls.controller->put_IsVisible(FALSE);
        ComPtr<ICoreWebView2WebResourceResponse> made;
        made_calls.response =
            made_calls.environment->CreateWebResourceResponse(nullptr, 200, L"OK", L"", made.put());
        return 0;
      },
      &calls, 0, nullptr);
  ASSERT_NE(other, nullptr);
  WaitForSingleObject(other, INFINITE);
  CloseHandle(other);
  const HRESULT visible = calls.visible;
  const HRESULT response = calls.response;
  EXPECT_EQ(visible, RPC_E_WRONG_THREAD);
  EXPECT_EQ(response, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(logged("thread other than")) << m_log;

  auto controller2 = controller.as<ICoreWebView2Controller2>();
  ASSERT_TRUE(controller2);
  // The first field is alpha: 128 is refused, while 0 and 255 are accepted.
  EXPECT_EQ(controller2->put_DefaultBackgroundColor({128, 17, 17, 17}), E_INVALIDARG);
  EXPECT_EQ(controller2->put_DefaultBackgroundColor({0, 17, 17, 17}), S_OK);
  EXPECT_EQ(controller2->put_DefaultBackgroundColor({255, 17, 17, 17}), S_OK);

  // OleUninitialize comes before unload, the order whose reverse the earlier test reports as a
  // violation.
  controller->Close();
  controller2.reset();
  controller.reset();
  created.reset();
  DestroyWindow(window);
  OleUninitialize();
  unload();
}

TEST_F(StandIn, NoRuntimeCanBeASuccessWithoutAVersion) {
  // In this mode the version query is expected to succeed with a null string.
  SetEnvironmentVariableW(L"ZEV_FAKE_WEBVIEW2_MODES", L"absent=null");
  load();
  // The non-null starting value shows that the DLL actually wrote null.
  LPWSTR version = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(m_version(nullptr, &version), S_OK);
  EXPECT_EQ(version, nullptr);
}

// The start-up benchmark reads the host's steps from these stamps, against its own clock.
TEST_F(StandIn, TimedModeStampsEveryEventAndTheFirstWithTheProcessStart) {
  // Set before load because modes are read once per loaded copy.
  SetEnvironmentVariableW(L"ZEV_FAKE_WEBVIEW2_MODES", L"timed");
  load();
  LPWSTR version = nullptr;
  ASSERT_EQ(m_version(nullptr, &version), S_OK);
  CoTaskMemFree(version);
  auto given = options();
  ASSERT_TRUE(environment(given.get()));
  const auto seconds_now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

  const auto logged = events();
  ASSERT_GE(logged.size(), 2u);
  // Only the first event carries process_created. A missing key would give 0.0 and fail the check
  // below.
  const double created = logged[0].value("process_created", 0.0);
  // The process must have started within the last hour of this clock.
  EXPECT_GT(created, seconds_now - 3600) << logged[0];
  double previous = created;
  for (const Json& event : logged) {
    const double time = event.value("time", 0.0);
    // Times never decrease, starting from the process's creation, and none lies ahead of the
    // test's own clock by more than a second.
    EXPECT_GE(time, previous) << event;
    EXPECT_LE(time, seconds_now + 1) << event;
    previous = time;
  }
  EXPECT_FALSE(logged[1].contains("process_created")) << logged[1];
}

TEST_F(StandIn, ABrowserFolderVariableNamesAFolderWithTheRuntimeInIt) {
  load();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const auto folder = std::filesystem::path(temp) / L"stand-in-fixed-runtime";
  const auto dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  std::filesystem::remove_all(folder);

  auto given = options();
  auto handler =
      shell::win32::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [](HRESULT, ICoreWebView2Environment*) {});
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str());
  // With the folder named but empty, creation fails at once with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(m_create(nullptr, nullptr, given.get(), handler.get()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  std::filesystem::create_directories(dll.parent_path());
  // Only this two-byte file exists at EBWebView\x64, and the test expects the environment to be
  // created with it.
  std::ofstream(dll) << "MZ";
  EXPECT_TRUE(environment(given.get()));
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
