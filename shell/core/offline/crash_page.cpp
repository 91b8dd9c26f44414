/*
 * Decides how a window recovers when an engine process ends, and builds the crash page. decide()
 * sorts each ProcessEnd into a Recovery and counts page ends and browser ends in two separate
 * Recent windows, so neither count affects the other. crash_page() fills the embedded markup
 * through fill_host_page().
 */
#include "shell/core/offline/crash_page.hpp"

#include <algorithm>

#include "shell/core/offline/embedded_pages.hpp"
#include "shell/core/offline/host_page.hpp"

namespace shell::core {

bool ProcessEndRule::Recent::one_too_many(Clock::time_point now) noexcept {
  // Ends more than `span` ago no longer count.
  const auto* first_kept = std::find_if(m_times.begin(), m_times.begin() + m_count,
                                        [now](Clock::time_point t) { return now - t <= span; });
  // Times are kept oldest first, so every time before the first kept one has expired; shifting the
  // rest to the front keeps the array dense.
  const auto dropped = static_cast<int>(first_kept - m_times.begin());
  std::copy(m_times.begin() + dropped, m_times.begin() + m_count, m_times.begin());
  m_count -= dropped;
  // With limit 3 the array holds two times. Ends at 0 s and 10 s are stored, and an end at 20 s
  // finds both and returns true. An end at 70 s first drops the 0 s end and is then stored.
  if (m_count == limit - 1) return true;
  m_times[static_cast<std::size_t>(m_count++)] = now;
  return false;
}

Recovery ProcessEndRule::decide(ProcessEnd end, PageShown shown, Clock::time_point now) noexcept {
  switch (end) {
    case ProcessEnd::page_crashed:
    case ProcessEnd::page_out_of_memory:
    case ProcessEnd::page_ended_on_request:
    case ProcessEnd::frame_crashed:
      if (shown == PageShown::host_page) return Recovery::show_host_page;
      if (!m_page.one_too_many(now)) return Recovery::reload;
      // The crash page waits for the user; whatever follows it counts afresh.
      m_page.clear();
      return Recovery::show_crash_page;
    case ProcessEnd::browser_ended:
      return m_browser.one_too_many(now) ? Recovery::give_up : Recovery::renew_web_view;
    case ProcessEnd::page_unresponsive:
    case ProcessEnd::helper_ended:
      break;
  }
  return Recovery::nothing;
}

std::string crash_page(std::string_view product_name, std::string_view app_url) {
  // The address lives in an attribute, never in the script.
  return fill_host_page(generated::crash_page_html, product_name, app_url);
}

}  // namespace shell::core
