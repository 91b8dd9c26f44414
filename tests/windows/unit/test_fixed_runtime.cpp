/*
 * Tests how the fixed-version runtime folder is resolved and exported. `fixed_runtime_folder`
 * resolves the configured folder against the executable's folder. A full set-up run through
 * `AppRunner` and `Win32Backend` sets the browser folder variable only in FixedRuntime mode. The
 * fixture deletes the variable before and after every test so that no value carries from one test
 * to the next. `PresentLoader` reports a runtime version so set-up continues without an installed
 * WebView2.
 */
#include "shell/win32/fixed_runtime.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/core/app/runner.hpp"
#include "shell/win32/backend.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/startup_platform.hpp"

namespace shell::win32 {
namespace {

// Reads the browser folder variable from this process's environment. A result of 0 (unset or
// empty) becomes nullopt, and otherwise the returned length bounds the string.
std::optional<std::wstring> variable() {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(browser_folder_variable.data(), value, 4096);
  if (length == 0) return std::nullopt;
  return std::wstring(value, length);
}

// A loader that reports a runtime, so setting up goes on without a WebView2 installation.
class PresentLoader final : public WebViewLoader {
 public:
  // Returning a version makes set-up treat the runtime as present. `create_environment` just
  // answers E_NOTIMPL.
  std::optional<std::wstring> available_browser_version() override { return L"120.0.0.0"; }
  HRESULT create_environment(PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) override {
    return E_NOTIMPL;
  }
};

// Runs the whole set-up with `mode` and no window, as the program would.
core::RunOutcome run_with(core::WebviewInstallMode mode) {
  Win32StartupPlatform platform;
  // The backend takes ownership of the loader. The URL and colour are arbitrary because no window
  // is shown.
  Win32Backend backend(L"https://example.invalid/", RGB(0x11, 0x11, 0x11),
                       std::make_unique<PresentLoader>());
  core::Context context;
  context.config.identifier = "com.zevurirod.desktop";
  context.config.packaging.windows.webview_install_mode = std::move(mode);
  auto runner = core::AppRunner::create(platform);
  EXPECT_TRUE(runner);
  // The runner is moved out of its result and consumes the context, so each call of `run_with`
  // performs a complete, separate run.
  return std::move(runner).value().run(std::move(context), backend);
}

class FixedRuntime : public ::testing::Test {
 protected:
  // Passing nullptr deletes the variable, so each test starts with nothing inherited.
  void SetUp() override { SetEnvironmentVariableW(browser_folder_variable.data(), nullptr); }
  void TearDown() override { SetEnvironmentVariableW(browser_folder_variable.data(), nullptr); }
};

TEST_F(FixedRuntime, FolderIsJoinedToTheExecutablesFolder) {
  // A relative folder is appended to the executable's folder.
  EXPECT_EQ(fixed_runtime_folder(L"C:\\Program Files\\Zevurir OD", L"runtime\\webview2"),
            L"C:\\Program Files\\Zevurir OD\\runtime\\webview2");
  // Drive-absolute and UNC folders are kept unchanged. A folder rooted without a drive takes the
  // drive of the executable's folder, as in C:\shared\webview2.
  EXPECT_EQ(fixed_runtime_folder(L"C:\\app", L"D:\\shared\\webview2"), L"D:\\shared\\webview2");
  EXPECT_EQ(fixed_runtime_folder(L"C:\\app", L"\\\\server\\share\\webview2"),
            L"\\\\server\\share\\webview2");
  EXPECT_EQ(fixed_runtime_folder(L"C:\\app", L"\\shared\\webview2"), L"C:\\shared\\webview2");
  // Forward slashes are kept as given, and a base ending in a backslash gets no second one.
  EXPECT_EQ(fixed_runtime_folder(L"C:\\", L"runtime/webview2"), L"C:\\runtime/webview2");
}

TEST_F(FixedRuntime, FixedModeSetsTheVariableBeforeTheLoopExists) {
  // The variable must hold the executable's folder joined to the configured name once the run
  // returns.
  const auto outcome = run_with(core::FixedRuntime{"Microsoft.WebView2.FixedVersionRuntime"});
  ASSERT_FALSE(outcome.failure) << outcome.failure->error.message;
  const auto exe_folder = executable_folder();
  ASSERT_TRUE(exe_folder);
  EXPECT_EQ(variable(),
            std::filesystem::path(*exe_folder) / L"Microsoft.WebView2.FixedVersionRuntime");
}

TEST_F(FixedRuntime, OtherModesLeaveAnInheritedValueAlone) {
  // Simulates a value inherited from a parent process. Each of the other three modes must neither
  // overwrite nor clear it.
  SetEnvironmentVariableW(browser_folder_variable.data(), L"C:\\from\\the\\parent");
  for (core::WebviewInstallMode mode : {core::WebviewInstallMode{core::DownloadBootstrapper{}},
                                        core::WebviewInstallMode{core::SkipInstall{}},
                                        core::WebviewInstallMode{core::OfflineInstaller{}}}) {
    const auto outcome = run_with(mode);
    ASSERT_FALSE(outcome.failure) << outcome.failure->error.message;
    EXPECT_EQ(variable(), L"C:\\from\\the\\parent");
  }
}

TEST_F(FixedRuntime, OtherModesSetNothing) {
  // Starting from an unset variable, a non-fixed mode leaves it unset rather than writing an empty
  // or default value.
  const auto outcome = run_with(core::DownloadBootstrapper{});
  ASSERT_FALSE(outcome.failure) << outcome.failure->error.message;
  EXPECT_EQ(variable(), std::nullopt);
}

}  // namespace
}  // namespace shell::win32
