// The embedded asset table: front-end files compiled into the executable as Brotli streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace shell::core {

enum class CspHashKind { script, style };

struct CspHash {
  CspHashKind kind;
  std::string_view value;
};

struct AssetEntry {
  std::string_view key;                  // "/" + path inside the front-end folder
  std::span<const std::uint8_t> brotli;  // the file's whole contents as one Brotli stream
};

struct PageCspHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// The generated table refers only to constant data, so copying the record copies no asset.
struct EmbeddedAssets {
  std::span<const AssetEntry> entries;  // sorted by key, keys unique
  std::span<const CspHash> global_hashes;
  std::span<const PageCspHashes> page_hashes;

  // Decompresses the entry for `key` into a fresh buffer; nothing when the key is unknown or
  // its stream does not decode. Nothing is cached.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // The global hashes followed by those of `key`'s page.
  std::vector<CspHash> csp_hashes(std::string_view key) const;
};

}  // namespace shell::core
