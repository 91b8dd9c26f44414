// Answering asset requests against a bare decode of the same Brotli stream, with the program's
// own table (the loading page). Goals: the bare origin within 1.5x the bare decode, the
// three-miss path ("/app/chat/") within 4x.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdint>
#include <vector>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/assets/asset_protocol.hpp"
#include "src/generated_data.hpp"

namespace {

using shell::core::AssetPlatform;
using shell::core::AssetProtocol;
using shell::core::AssetScheme;

void bare_decode(benchmark::State& state) {
  const auto stream = app::embedded_assets().entries[0].brotli;
  const std::size_t size = app::embedded_assets().get("/index.html")->size();
  for (auto _ : state) {
    std::vector<std::uint8_t> out(size);
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(stream.size(), stream.data(), &decoded, out.data());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(bare_decode);

void table_lookup(benchmark::State& state) {
  for (auto _ : state) {
    auto contents = app::embedded_assets().get("/index.html");
    benchmark::DoNotOptimize(contents->data());
  }
}
BENCHMARK(table_lookup);

void answer(benchmark::State& state, const char* path) {
  const std::string origin = shell::core::asset_origin(AssetPlatform::webkit, AssetScheme::plain);
  const AssetProtocol protocol(app::embedded_assets(), origin);
  const std::string url = origin + path;
  for (auto _ : state) {
    auto response = protocol.answer(url);
    benchmark::DoNotOptimize(response.response.body.data());
  }
}
BENCHMARK_CAPTURE(answer, bare_origin, "/");
BENCHMARK_CAPTURE(answer, three_misses, "/app/chat/");

}  // namespace

BENCHMARK_MAIN();
