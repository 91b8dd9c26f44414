/*
 * Finds assets in the generated table by binary search and decompresses the matching Brotli stream
 * afresh on each call. It also merges the global CSP hashes with those listed for one page.
 */
#include "shell/core/assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell::core {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Decodes one whole Brotli stream; nothing when it is damaged, truncated or followed by bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  // The deleter frees the decoder on every return path, including the early failures below.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    // Zero output space with null buffers makes the decoder keep its output internally.
    // BrotliDecoderTakeOutput then hands it over, and NEEDS_MORE_OUTPUT loops until it is drained.
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    // Take what the decoder holds without an extra copy through an intermediate buffer.
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(state.get(), &size);
    out.insert(out.end(), chunk, chunk + size);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after a complete stream make the whole entry fail rather than being ignored.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  // This relies on `entries` being sorted by key: lower_bound lands on the first key not below
  // `key`, and the equality test rejects a neighbour.
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  return decompress(it->brotli);
}

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view key) const {
  std::vector<CspHash> hashes(global_hashes.begin(), global_hashes.end());
  // Only the first page entry with a matching key is added; an unknown key yields the global
  // hashes alone.
  for (const PageCspHashes& page : page_hashes) {
    if (page.key == key) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

}  // namespace shell::core
