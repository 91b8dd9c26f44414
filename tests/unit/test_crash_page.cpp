// What a window does when its web engine's processes end, and the crash page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/offline/crash_page.hpp"
#include "shell/core/offline/host_page.hpp"
#include "shell/core/offline/unreachable_page.hpp"

namespace {

using shell::core::crash_page;
using shell::core::escape_html;
using shell::core::PageShown;
using shell::core::ProcessEnd;
using shell::core::ProcessEndRule;
using shell::core::Recovery;
using shell::core::unreachable_page;

// The web application's address that the crash pages below point their Reload button at; the
// hostile cases use their own addresses instead.
constexpr std::string_view app_url = "http://localhost:8000/app/chat/";

// One call to decide and the answer it must give: the time, why the process ended, what the window
// showed then, and the recovery expected.
struct Step {
  double seconds;  // since the rule was made
  ProcessEnd end;
  PageShown shown;
  Recovery want;
};

// Short names keep each case's steps readable as rows. Here again means showing the host's page
// once more, and renew means making the browser process anew.
constexpr auto app = PageShown::application;
constexpr auto host = PageShown::host_page;
constexpr auto crashed = ProcessEnd::page_crashed;
constexpr auto browser = ProcessEnd::browser_ended;
constexpr auto reload = Recovery::reload;
constexpr auto crash = Recovery::show_crash_page;
constexpr auto again = Recovery::show_host_page;
constexpr auto renew = Recovery::renew_web_view;
constexpr auto nothing = Recovery::nothing;

// The cases pin down a sliding 60 s window. With page ends at 0, 30 and 60 s, the third falls
// within 60 s of the first and brings the crash page. With ends at 0, 30 and 60.001 s, the third
// only reloads. A fourth end at 61 s then makes three within 31 s, so the crash page follows.
TEST(ProcessEndRule, CountsEndsWithinSixtySecondsAndStartsAfreshAfterTheCrashPage) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Hangs and helper-process ends are not counted, and neither are ends while the host's page
  // shows. Ends of the page and of the browser are counted apart, and leaving the crash page
  // starts the count afresh.
  const Case cases[] = {
      {"three in a row",
       {{0, crashed, app, reload}, {1, crashed, app, reload}, {2, crashed, app, crash}}},
      {"the third exactly 60 s after the first",
       {{0, crashed, app, reload}, {30, crashed, app, reload}, {60, crashed, app, crash}}},
      {"the third just over 60 s after the first",
       {{0, crashed, app, reload},
        {30, crashed, app, reload},
        {60.001, crashed, app, reload},
        {61, crashed, app, crash}}},
      {"one every 31 s never stops",
       {{0, crashed, app, reload},
        {31, crashed, app, reload},
        {62, crashed, app, reload},
        {93, crashed, app, reload},
        {124, crashed, app, reload}}},
      {"every reason the page's process ends for counts",
       {{0, ProcessEnd::page_out_of_memory, app, reload},
        {1, ProcessEnd::page_ended_on_request, app, reload},
        {2, ProcessEnd::frame_crashed, app, crash}}},
      {"a hanging page and helper processes change nothing",
       {{0, crashed, app, reload},
        {1, ProcessEnd::page_unresponsive, app, nothing},
        {2, ProcessEnd::page_unresponsive, app, nothing},
        {3, ProcessEnd::page_unresponsive, app, nothing},
        {4, ProcessEnd::helper_ended, app, nothing},
        {5, crashed, app, reload},
        {6, crashed, app, crash}}},
      {"ends while a host's page shows are shown again, not counted",
       {{0, crashed, host, again},
        {1, crashed, host, again},
        {2, crashed, host, again},
        {3, crashed, app, reload},
        {4, ProcessEnd::page_out_of_memory, host, again},
        {5, crashed, app, reload},
        {6, crashed, app, crash}}},
      {"leaving the crash page with Reload starts the count afresh",
       {{0, crashed, app, reload},
        {1, crashed, app, reload},
        {2, crashed, app, crash},
        {3, crashed, host, again},
        {4, crashed, app, reload},
        {5, crashed, app, reload},
        {6, crashed, app, crash},
        {100, crashed, app, reload}}},
      {"the browser process is made anew twice, then given up",
       {{0, browser, app, renew}, {1, browser, host, renew}, {2, browser, app, Recovery::give_up}}},
      {"browser ends far apart are made anew every time",
       {{0, browser, app, renew},
        {40, browser, app, renew},
        {80, browser, app, renew},
        {120, browser, app, renew}}},
      {"the page's and the browser's ends are counted apart",
       {{0, crashed, app, reload},
        {1, browser, app, renew},
        {2, crashed, app, reload},
        {3, browser, app, renew},
        {4, crashed, app, crash},
        {5, crashed, app, reload},
        {6, browser, app, Recovery::give_up}}},
  };
  // Each time is handed to decide rather than read from a clock, so every case gives the same
  // result however fast the test runs. The start lies one hour past the clock's epoch.
  const auto start = ProcessEndRule::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    // Each case gets a fresh rule, so no count carries over from one case to the next.
    ProcessEndRule rule;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Each step's seconds become a point that many seconds after the start, converted to the
      // clock's own duration type.
      const auto now = start + std::chrono::duration_cast<ProcessEndRule::Clock::duration>(
                                   std::chrono::duration<double>(step.seconds));
      // The failure message names the case, the step's index and its time, so a failing row can be
      // found in the table.
      EXPECT_EQ(rule.decide(step.end, step.shown, now), step.want)
          << c.what << ", step " << i << " at " << step.seconds << " s";
    }
  }
}

// The text between `open` and the next "<" in `page`.
std::string text_after(const std::string& page, std::string_view open) {
  // When open is absent, a marker text comes back that no expectation matches, so the comparison
  // fails with a readable value.
  const std::size_t start = page.find(open);
  if (start == std::string::npos) return "(missing " + std::string(open) + ")";
  const std::size_t from = start + open.size();
  // When no '<' follows, find returns npos and substr takes the rest of the page.
  return page.substr(from, page.find('<', from) - from);
}

// Overlapping matches are counted too, because each search resumes one byte after the last hit:
// "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

TEST(CrashPage, SaysThePageStoppedAndWaitsForReload) {
  const std::string page = crash_page("Zevurir OD", app_url);

  // The page must be a whole document, from its fixed opening lines to a closing tag followed by a
  // newline.
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  // The unreachable page's look, to the byte.
  EXPECT_NE(page.find("<style>" + std::string(shell::core::host_page_style) + "</style>"),
            std::string::npos);
  // The same style text must also sit in the unreachable page, so the two host pages look alike.
  EXPECT_NE(unreachable_page("Zevurir OD", app_url).find(shell::core::host_page_style),
            std::string::npos);
  EXPECT_EQ(text_after(page, "<title>"), "Zevurir OD: the page stopped unexpectedly");
  EXPECT_EQ(text_after(page, "<h1>"), "The page stopped unexpectedly");
  // The address goes only into the button's data attribute, and the button takes focus at once.
  EXPECT_NE(page.find(R"(<button id="reload" type="button" data-address=")" + std::string(app_url) +
                      R"(" autofocus>Reload</button>)"),
            std::string::npos);
  // Reload replaces the current history entry with the address read back from that attribute.
  EXPECT_NE(page.find("location.replace(reload.dataset.address)"), std::string::npos);
  // It waits for the user: no timer, no request, nothing from the host.
  for (const std::string_view absent : {"setTimeout", "setInterval", "fetch(", "online",
                                        "location.reload", "location.href", "__zevurir_ipc", "@"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  // There is exactly one script element, and the address appears only once, in the button. So the
  // script reads the address rather than repeating it.
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, app_url), 1u);
  // Every byte must be below 0x80, so the page is plain ASCII.
  for (const char c : page) {
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "non-ASCII byte " << int(c);
  }
}

// Each address tries to break out of the attribute or the script: a closing quote with a handler,
// a closing tag, a new script, or @-delimited names. Each must come back inside the attribute
// exactly as escape_html renders it.
TEST(CrashPage, HostileAddressesAndNamesStayText) {
  for (const std::string_view address :
       {"http://localhost:8000/\" autofocus onfocus=\"alert(1)", "http://localhost:8000/'><b>",
        "http://localhost:8000/</script><script>alert(1)</script>",
        "http://localhost:8000/@ADDRESS@@PRODUCT@@STYLE@"}) {
    const std::string page = crash_page("Zevurir OD", address);
    EXPECT_NE(page.find("data-address=\"" + escape_html(address) + "\" autofocus>"),
              std::string::npos)
        << address;
    // No second script element, bold tag or inline handler may survive. The style's opening rule
    // must still appear exactly once, even with the @-delimited names in the last address.
    EXPECT_EQ(count(page, "<script"), 1u) << address;
    EXPECT_EQ(count(page, "<b>"), 0u) << address;
    EXPECT_EQ(count(page, "onfocus=\""), 0u) << address;
    EXPECT_EQ(count(page, "html,body{"), 1u) << address;
  }
  // The product name is escaped as well: ampersands, angle brackets and double quotes become
  // entities in the title.
  const std::string page = crash_page("<b>A & \"B\"</b>", app_url);
  EXPECT_EQ(text_after(page, "<title>"),
            "&lt;b&gt;A &amp; &quot;B&quot;&lt;/b&gt;: the page stopped unexpectedly");
  EXPECT_EQ(count(page, "<b>"), 0u);
}

}  // namespace
