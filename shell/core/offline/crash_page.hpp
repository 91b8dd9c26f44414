// When a process of the web engine ends while the program runs: what the window does about it,
// and the host's page for a page that keeps stopping. Backends read their engine's report into a
// ProcessEnd and carry out the Recovery decided here, the same for every engine.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace shell::core {

// Which of a web view's engine processes ended, and how, as a backend reads its engine's report.
enum class ProcessEnd {
  page_crashed,           // the process of the page crashed or was killed
  page_out_of_memory,     // the engine ended the page's process over its memory limit
  page_ended_on_request,  // ended on someone's request, the host's or the system's
  frame_crashed,          // a process that served only some of the page's frames
  page_unresponsive,      // the page's process hangs; it has not ended
  browser_ended,          // the browser process, and the web view with it
  helper_ended,           // a GPU, utility, sandbox or plug-in process: the page is unaffected
};

// What the window showed when the process ended.
enum class PageShown {
  application,  // a page of the web application, or the built-in loading page
  host_page,    // a page of the host's own: the crash page, the page for an unreachable server
};

// What the window does about an ended process.
enum class Recovery {
  nothing,
  reload,           // reload the page the window showed
  show_host_page,   // show the host's page the window showed once more, as it was
  show_crash_page,  // show the crash page in place of the page
  renew_web_view,   // make the web view anew in the same window
  give_up,          // a fatal failure: the program ends as after a failed start
};

// The rule for one window's web view. An end of the page's process reloads the page, but the
// third within 60 seconds shows the crash page, which waits for the user: leaving it starts the
// count afresh. Ends while a host's page shows are never the application's: that page is shown
// again and nothing is counted. The browser process is made anew after it ends, and its third
// end within 60 seconds is fatal. Nothing here is ever written anywhere.
class ProcessEndRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int limit = 3;
  static constexpr Clock::duration span = std::chrono::seconds(60);

  Recovery decide(ProcessEnd end, PageShown shown, Clock::time_point now) noexcept;

 private:
  // The times of the ends that still count, oldest first.
  class Recent {
   public:
    // Notes an end at `now`; true when it is the `limit`-th within `span`, which is not kept.
    bool one_too_many(Clock::time_point now) noexcept;
    void clear() noexcept { m_count = 0; }

   private:
    std::array<Clock::time_point, limit - 1> m_times{};
    int m_count = 0;
  };
  Recent m_page;
  Recent m_browser;
};

// The crash page, in the look of the loading page: it says that the page stopped unexpectedly
// and has a Reload button with the keyboard focus, which replaces the page with `app_url`, so Back
// never returns to it. It tries nothing by itself and needs nothing from the host.
std::string crash_page(std::string_view product_name, std::string_view app_url);

}  // namespace shell::core
