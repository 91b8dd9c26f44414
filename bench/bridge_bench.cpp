// One refused bridge call from the posted text to the answer script, and its parts: JSON in
// (reading the message's head), the decision alone, and JSON out (writing the error value).
#include <array>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "shell/core/bridge/bridge.hpp"

namespace {

using namespace shell::core::bridge;

// Shared set-up for the benchmarks: a key from fixed bytes, the built-in modules registered and
// initialised, a default-constructed permission set, and a message that carries the key's own text
// so it gets past the key check to the decision.
struct Fixture {
  Fixture() : key(BridgeKey::from_random_bytes(bytes())) {
    (void)modules.register_builtin_modules();
    modules.initialize_all();
    // As the bridge script writes it: the payload last.
    message = R"({"key":")" + std::string(key.text()) +
              R"(","document":"0123456789abcdef0123456789abcdef",)"
              R"("url":"http://localhost:8000/app/chat/","callback":3141592653,)"
              R"("error":3141592654,"cmd":"plugin:window|start_dragging","payload":{}})";
  }
  // Fixed bytes keep the key, and so the message length, the same on every run: i * 71 + 5 gives
  // 5, 76, 147, 218, then 289 wraps to 33.
  static std::array<std::uint8_t, 16> bytes() {
    std::array<std::uint8_t, 16> b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 71 + 5);
    return b;
  }
  OriginClassifier origins() const {
    return OriginClassifier::for_platform(shell::core::AssetPlatform::webkit,
                                          "zevurir://localhost/");
  }

  BridgeKey key;
  ModuleRegistry modules;
  PermissionSet permissions;
  std::string message;
};

const CallSource remote_page{"http://localhost:8000/app/chat/", "main", "main"};

// The bridge is built once outside the loop, so each iteration times only handle plus
// answer_script; the line sink drops every diagnostic.
void refused_call(benchmark::State& state) {
  Fixture f;
  Bridge bridge(f.permissions, f.modules, f.key, f.origins(), SenderAddress::engine,
                [](std::string_view) {});
  for (auto _ : state) {
    const auto answer = bridge.handle(f.message, remote_page);
    std::string script = answer_script(*answer);
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(refused_call);

void head_only(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto head = read_call_head(f.message);
    benchmark::DoNotOptimize(head);
  }
}
BENCHMARK(head_only);

// Times decide alone for the message's own command, with the classifier built once before the
// loop.
void decision_only(benchmark::State& state) {
  Fixture f;
  const OriginClassifier origins = f.origins();
  for (auto _ : state) {
    Decision decision = decide(f.permissions, origins, remote_page, "plugin:window|start_dragging");
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(decision_only);

// Times only the error value: dump(-1, ' ', true, replace) gives compact text with non-ASCII
// escaped and invalid UTF-8 replaced.
void error_value_only(benchmark::State& state) {
  for (auto _ : state) {
    std::string value = nlohmann::json("Command plugin:window|start_dragging not allowed by ACL")
                            .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(error_value_only);

}  // namespace

BENCHMARK_MAIN();
