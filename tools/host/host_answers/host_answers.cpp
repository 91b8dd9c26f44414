// Answers as the Windows host answers its web view, for a browser harness that stands in for
// WebView2. The tool is a backend of the core's run sequence on the WebView2 engine: the core
// sets the application up with the program's own context and hands the main window the same
// services it hands the Windows host's web view, and this tool's event loop reads JSON lines:
//
//   host_answers <32 hex digits: the 16 bytes of this run's bridge key>
//
// First line out, when the window opens: {"key", "bridge_script", "asset_origin", "start_url"}.
// Then one line out for each line in:
//   {"request": url}                  -> {"status", "reason", "headers": [[name, value]...],
//                                         "body_hex"}
//   {"message": text, "source": url}  -> {"answered": whether an answer is on its way,
//                                         "start": whether a delivery is to start now,
//                                         "diagnostics": [the lines the host wrote meanwhile]}
//   {"next": true}                    -> {"script": the next answer script or null,
//                                         "sequence": its number}
//   {"delivered": sequence}           -> {"more": whether the next script is due now}
// The answers travel as on the Windows host: a bridge::AnswerQueue hands out one script at a
// time, and the next only once the page has run the last.
// At the end of its input the window closes, the tool writes {"diagnostics": [...]} with the
// lines the host wrote then, and ends with status 0; at a line that is neither, with 2.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/app/runner.hpp"
#include "shell/core/standard_error.hpp"
#include "src/context.hpp"
#include "src/generated_data.hpp"

namespace {

namespace core = shell::core;
using nlohmann::json;

std::optional<std::array<std::uint8_t, core::bridge::BridgeKey::random_size>> bytes_from_hex(
    std::string_view hex) {
  std::array<std::uint8_t, core::bridge::BridgeKey::random_size> bytes{};
  if (hex.size() != bytes.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    if (std::sscanf(std::string(hex.substr(i * 2, 2)).c_str(), "%2x", &value) != 1) {
      return std::nullopt;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

// The start-up platform with the key's bytes given rather than drawn, so the harness knows them.
class GivenKeyPlatform final : public core::StartupPlatform {
 public:
  explicit GivenKeyPlatform(std::array<std::uint8_t, core::bridge::BridgeKey::random_size> bytes)
      : m_bytes(bytes) {}

  void set_thread_description(std::string_view) noexcept override {}
  core::Result<void> fill_random(std::span<std::uint8_t> out) noexcept override {
    if (out.size() != m_bytes.size()) return core::Error{"the key has 16 bytes"};
    std::copy(m_bytes.begin(), m_bytes.end(), out.begin());
    return {};
  }
  core::Result<std::unique_ptr<core::PlatformThread>> spawn_thread(std::string_view, std::size_t,
                                                                   std::function<void()>) override {
    return core::Error{"this tool starts no thread"};
  }
  [[noreturn]] void exit_process(int status) override { std::_Exit(status); }

 private:
  std::array<std::uint8_t, core::bridge::BridgeKey::random_size> m_bytes;
};

void write_line(const json& line) {
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xf];
  }
  return hex;
}

json response_json(const core::HttpResponse& response) {
  json headers = json::array();
  for (const auto& header : response.headers) headers.push_back({header.name, header.value});
  return {{"status", response.status},
          {"reason", response.reason},
          {"headers", std::move(headers)},
          {"body_hex", hex_of(response.body)}};
}

// Where the writer below puts what the host writes to standard error; the tool has one thread.
std::string* stderr_capture = nullptr;

void capture_stderr(std::string_view text) noexcept {
  try {
    stderr_capture->append(text);
  } catch (...) {
    // Without memory the lines are lost, as with a stream that is gone.
  }
}

// Runs `body` and gives back what the host wrote to standard error meanwhile, line by line: the
// bridge writes its diagnostics there, as on Windows.
template <typename Body>
std::vector<std::string> stderr_lines_of(Body&& body) {
  std::string text;
  stderr_capture = &text;
  const core::StderrWriter before = core::set_stderr_writer(&capture_stderr);
  body();
  core::set_stderr_writer(before);
  stderr_capture = nullptr;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class JsonLinesBackend final : public core::Backend {
 public:
  core::AssetPlatform asset_platform() const noexcept override {
    return core::AssetPlatform::webview2;
  }
  core::Result<void> prepare_runtime(const core::App&) override { return {}; }
  core::Result<void> create_event_loop(const core::App&) override { return {}; }

  core::Result<void> open_window(const core::App& app, const core::WindowConfig&,
                                 core::WebViewServices services, core::WindowClosed) override {
    if (m_services) return core::Error{"this tool serves one window"};
    write_line({{"key", app.bridge_key().text()},
                {"bridge_script", services.bridge_script},
                {"asset_origin", services.asset_origin},
                {"start_url", services.start_url}});
    m_services = std::move(services);
    return {};
  }

  core::Result<int> run_loop() override {
    for (std::string line; std::getline(std::cin, line);) {
      const json in = json::parse(line, nullptr, false);
      if (in.is_object() && in.contains("request") && in["request"].is_string()) {
        write_line(response_json(m_services->assets(in["request"].get<std::string>())));
      } else if (in.is_object() && in.contains("message") && in["message"].is_string() &&
                 in.contains("source") && in["source"].is_string()) {
        std::optional<core::bridge::Answer> answer;
        auto diagnostics = stderr_lines_of([&] {
          answer =
              m_services->bridge(in["message"].get<std::string>(), in["source"].get<std::string>());
        });
        const bool answered = answer.has_value();
        const bool start = answered && m_answers.add(*answer);
        write_line(
            {{"answered", answered}, {"start", start}, {"diagnostics", std::move(diagnostics)}});
      } else if (in.is_object() && in.contains("next")) {
        const auto next = m_answers.next();
        write_line({{"script", next ? json(*next->script) : json(nullptr)},
                    {"sequence", next ? next->sequence : 0}});
      } else if (in.is_object() && in.contains("delivered") &&
                 in["delivered"].is_number_unsigned()) {
        write_line({{"more", m_answers.delivered(in["delivered"].get<std::uint64_t>())}});
      } else {
        return core::Error{"a line that is no request, message or delivery"};
      }
    }
    // What the bridge still holds back (a count of the lines it left out) it writes as it goes.
    write_line({{"diagnostics", stderr_lines_of([&] { m_services.reset(); })}});
    return 0;
  }

  void quit() noexcept override {}
  void close_all() noexcept override { m_services.reset(); }

 private:
  std::optional<core::WebViewServices> m_services;
  core::bridge::AnswerQueue m_answers;
};

}  // namespace

int main(int argc, char** argv) {
  const auto bytes = argc == 2 ? bytes_from_hex(argv[1]) : std::nullopt;
  if (!bytes) {
    std::cerr << "usage: host_answers <32 hex digits>\n";
    return 2;
  }
  GivenKeyPlatform platform(*bytes);
  auto runner = core::AppRunner::create(platform);
  if (!runner) {
    std::cerr << "host_answers: " << runner.error().message << '\n';
    return 1;
  }
  JsonLinesBackend backend;
  const core::RunOutcome outcome =
      std::move(runner).value().run(app::build_context(app::embedded_assets()), backend);
  if (outcome.failure) {
    std::cerr << "host_answers: " << outcome.failure->error.message << '\n';
    return 2;
  }
  return outcome.exit_code;
}
