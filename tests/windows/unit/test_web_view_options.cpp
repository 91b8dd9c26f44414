/*
 * Checks the pure parts of the WebView2 host's setup: the browser argument text, the COM options
 * object the runtime queries, the per-window parameters, the background colour variable, and the
 * watch that decides when a hanging renderer counts as ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/win32/webview_host.hpp"

namespace shell::win32 {
namespace {

// The argument text of a window that names none of its own.
constexpr const wchar_t* default_switches =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

TEST(BrowserArguments, DefaultTextUnlessTheWindowNamesItsOwn) {
  core::WindowConfig plain;
  core::WindowConfig own;
  own.additional_browser_args = "--lang=de";
  core::WindowConfig proxied;
  proxied.proxy_url = "http://127.0.0.1:3128";
  core::WindowConfig empty_own;
  empty_own.additional_browser_args = "";

  constexpr auto off = core::WebViewAutomation::off;
  struct Case {
    const char* name;
    const core::WindowConfig& config;
    core::WebViewAutomation automation;
    std::wstring expected;
  };
  // Own text, even empty, replaces the default outright; the proxy and automation switches are
  // appended after one space. The cases hold references, so the configs above must outlive the
  // array.
  const Case cases[] = {
      {"default", plain, off, default_switches},
      {"own text replaces the default", own, off, L"--lang=de"},
      {"empty own text replaces it too", empty_own, off, L""},
      {"proxy follows", proxied, off,
       std::wstring(default_switches) + L" --proxy-server=http://127.0.0.1:3128"},
      {"automation adds its switch", plain, core::WebViewAutomation::on,
       std::wstring(default_switches) + L" --enable-automation"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser_arguments(c.config, c.automation), c.expected) << c.name;
  }
}

TEST(EnvironmentOptions, HandsBackWhatItHolds) {
  // The object is built around the argument text and must hand it back unchanged.
  auto options = make_com<EnvironmentOptions>(std::wstring(default_switches));
  ASSERT_TRUE(options);
  CoTaskString arguments;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(arguments.put()), S_OK);
  EXPECT_EQ(arguments.view(), default_switches);

  // What an options object of the SDK our declarations follow reports.
  CoTaskString target;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(target.put()), S_OK);
  EXPECT_EQ(target.view(), L"138.0.3351.48");

  // Language has a setter, so a put followed by a get must round-trip.
  ASSERT_EQ(options->put_Language(L"de-DE"), S_OK);
  CoTaskString language;
  ASSERT_EQ(options->get_Language(language.put()), S_OK);
  EXPECT_EQ(language.view(), L"de-DE");

  // The runtime asks by IID; the object answers for the options and for IUnknown.
  ComPtr<ICoreWebView2EnvironmentOptions> queried;
  EXPECT_EQ(query_interface(options.get(), queried.put()), S_OK);
  // A null out-pointer is refused, not written through.
  EXPECT_EQ(options->get_AdditionalBrowserArguments(nullptr), E_POINTER);
}

TEST(WebViewParameters, FollowTheDefinition) {
  core::WindowConfig window;
  // By default, scripts, autofill and drag-drop are on, and zoom hotkeys are off; the folder
  // passes through unchanged.
  const auto defaults = web_view_parameters(window, L"C:\\data", core::WebViewAutomation::off);
  EXPECT_TRUE(defaults.scripts);
  EXPECT_FALSE(defaults.zoom);
  EXPECT_TRUE(defaults.general_autofill);
  EXPECT_TRUE(defaults.drag_drop);
  EXPECT_EQ(defaults.user_data_folder, L"C:\\data");

  window.zoom_hotkeys_enabled = true;
  window.javascript_disabled = true;
  window.drag_drop_enabled = false;
  window.general_autofill_enabled = false;
  // Each flipped window flag flips its parameter; javascript_disabled is inverted into scripts.
  const auto changed = web_view_parameters(window, L"", core::WebViewAutomation::off);
  EXPECT_FALSE(changed.scripts);
  EXPECT_TRUE(changed.zoom);
  EXPECT_FALSE(changed.general_autofill);
  EXPECT_FALSE(changed.drag_drop);
}

// The runtime reads the variable as AARRGGBB and refuses any alpha but 00 and FF.
TEST(DefaultBackground, EightHexDigitsOpaque) {
  // RGB keeps red in the low byte, yet the text puts red right after the alpha: RGB(0x0A, 0xB0,
  // 0x0C) gives FF0AB00C.
  EXPECT_EQ(background_variable_value(RGB(0x11, 0x11, 0x11)), L"FF111111");
  EXPECT_EQ(background_variable_value(RGB(0x0A, 0xB0, 0x0C)), L"FF0AB00C");
  EXPECT_EQ(background_variable_value(RGB(0, 0, 0)), L"FF000000");
  EXPECT_EQ(background_variable_value(RGB(255, 255, 255)), L"FFFFFFFF");
}

// Reports of one hanging renderer, as seconds after the first: which of them counts as its end.
TEST(HangWatch, AHangCountsAsAnEndOnlyOnceItLastedTheLimit) {
  struct Case {
    const char* name;
    std::vector<int> reports;
    std::vector<bool> ends;
  };
  // In the third case, the hang from 0 ends at 15; 20 starts a new hang and 35, 15 after it, ends
  // it. In the fourth, gaps of 16 each start afresh, and 40, only 8 after 32, ends nothing.
  const Case cases[] = {
      {"recovers within the limit", {0, 5, 10, 14}, {false, false, false, false}},
      {"still hangs at the limit", {0, 5, 10, 15}, {false, false, false, true}},
      {"a report once it ended starts a new hang",
       {0, 5, 10, 15, 20, 25, 35},
       {false, false, false, true, false, false, true}},
      {"reports further apart than the limit are different hangs",
       {0, 16, 32, 40},
       {false, false, false, false}},
      {"a single late report", {0, 15}, {false, true}},
  };
  for (const auto& c : cases) {
    HangWatch watch;
    // Only differences between reports matter, so the clock's epoch serves as the first.
    const HangWatch::Clock::time_point start{};
    std::vector<bool> ends;
    for (int at : c.reports) ends.push_back(watch.reported(start + std::chrono::seconds(at)));
    EXPECT_EQ(ends, c.ends) << c.name;
  }
  HangWatch cleared;
  const HangWatch::Clock::time_point start{};
  cleared.reported(start);
  // clear forgets the open hang, so a report a full limit later starts a new hang instead of
  // ending one.
  cleared.clear();
  EXPECT_FALSE(cleared.reported(start + unresponsive_limit)) << "a renderer gone starts afresh";
}

}  // namespace
}  // namespace shell::win32
