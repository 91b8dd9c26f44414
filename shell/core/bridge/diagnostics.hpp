// Diagnostic lines about dropped bridge messages. A page can post as many messages as it likes,
// so a flood of them must not become a flood of lines: after a burst's first ten lines, at most
// one line a second says how many were left out.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace shell::core::bridge {

// Receives one diagnostic line (no newline) about a dropped message.
using DiagnosticSink = std::function<void(std::string_view line)>;
// The bridge's own sink: the line and a line break to standard error (core::write_stderr).
void write_to_stderr(std::string_view line);

using Clock = std::function<std::chrono::steady_clock::time_point()>;
std::chrono::steady_clock::time_point steady_now() noexcept;

class DiagnosticThrottle {
 public:
  static constexpr std::size_t lines_per_burst = 10;
  static constexpr std::chrono::seconds interval{1};

  explicit DiagnosticThrottle(DiagnosticSink sink, Clock clock = steady_now);
  // Says how many lines were left out since the last summary, if any.
  ~DiagnosticThrottle();
  DiagnosticThrottle(const DiagnosticThrottle&) = delete;
  DiagnosticThrottle& operator=(const DiagnosticThrottle&) = delete;

  // Writes the line, or counts it when the burst has used up its lines. A burst ends when no
  // line came for a whole interval.
  void report(std::string_view line);

  // The line that stands for `count` left-out lines.
  static std::string summary(std::size_t count);

 private:
  void write_summary(std::chrono::steady_clock::time_point now);

  DiagnosticSink m_sink;
  Clock m_clock;
  std::mutex m_mutex;
  std::size_t m_written = 0;  // lines written in this burst
  std::size_t m_left_out = 0;
  std::chrono::steady_clock::time_point m_last_report{};
  std::chrono::steady_clock::time_point m_last_summary{};
};

}  // namespace shell::core::bridge
