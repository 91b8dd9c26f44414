#include "shell/core/bridge/diagnostics.hpp"

#include <utility>

#include "shell/core/standard_error.hpp"

namespace shell::core::bridge {

void write_to_stderr(std::string_view line) {
  // One write, so lines from two windows' bridges never mix.
  write_stderr(std::string(line) + '\n');
}

std::chrono::steady_clock::time_point steady_now() noexcept {
  return std::chrono::steady_clock::now();
}

DiagnosticThrottle::DiagnosticThrottle(DiagnosticSink sink, Clock clock)
    : m_sink(std::move(sink)), m_clock(std::move(clock)) {}

DiagnosticThrottle::~DiagnosticThrottle() {
  if (m_left_out == 0) return;
  try {
    m_sink(summary(m_left_out));
  } catch (...) {
    // Nothing to be done about a sink that fails at the end.
  }
}

std::string DiagnosticThrottle::summary(std::size_t count) {
  return "bridge: left out " + std::to_string(count) + " more lines about dropped messages";
}

void DiagnosticThrottle::report(std::string_view line) {
  const std::lock_guard lock(m_mutex);
  const auto now = m_clock();
  if (m_written > 0 && now - m_last_report >= interval) {
    if (m_left_out > 0) write_summary(now);
    m_written = 0;
  }
  m_last_report = now;
  if (m_written < lines_per_burst) {
    ++m_written;
    // The first summary of a burst comes an interval after its last written line.
    m_last_summary = now;
    m_sink(line);
    return;
  }
  ++m_left_out;
  if (now - m_last_summary >= interval) write_summary(now);
}

void DiagnosticThrottle::write_summary(std::chrono::steady_clock::time_point now) {
  m_sink(summary(std::exchange(m_left_out, 0)));
  m_last_summary = now;
}

}  // namespace shell::core::bridge
