// Small asset tables built at run time from tests/data/asset_cases.json, which the Linux and
// the Windows host tests share: entries compressed here, damaged ones cut in half.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets/embedded_assets.hpp"

namespace zev_test {

inline std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), data.data(), &size, out.data())) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

#ifdef ZEV_TEST_DATA_DIR
// Reads the shared case file from the folder the build names in ZEV_TEST_DATA_DIR.
inline nlohmann::json load_asset_cases() {
  std::ifstream in(std::string(ZEV_TEST_DATA_DIR) + "/asset_cases.json", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read asset_cases.json");
  return nlohmann::json::parse(in);
}
#endif

// One table of the case file: {"entries": {key: {"text"|"hex": ...}}, "damaged": [key...]}.
class FixtureTable {
 public:
  explicit FixtureTable(const nlohmann::json& table) {
    for (const auto& [key, value] : table.at("entries").items()) {
      m_raw[key] = value.contains("hex") ? from_hex(value.at("hex").get<std::string>())
                                         : bytes_of(value.at("text").get<std::string>());
    }
    for (const auto& [key, raw] : m_raw) {  // std::map iterates in key order
      auto stream = std::make_unique<std::vector<std::uint8_t>>(brotli_compress(raw));
      for (const auto& damaged : table.value("damaged", nlohmann::json::array())) {
        if (damaged.get<std::string>() == key) stream->resize(stream->size() / 2);
      }
      m_entries.push_back({key, *stream});
      m_streams.push_back(std::move(stream));
    }
    m_assets.entries = m_entries;
  }
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  const shell::core::EmbeddedAssets& assets() const { return m_assets; }
  const std::vector<std::uint8_t>& raw(const std::string& key) const { return m_raw.at(key); }

 private:
  std::map<std::string, std::vector<std::uint8_t>> m_raw;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> m_streams;
  std::vector<shell::core::AssetEntry> m_entries;
  shell::core::EmbeddedAssets m_assets{};
};

}  // namespace zev_test
