// This run's bridge key: 16 random bytes in Z85 text. Every call of the injected bridge script
// carries it, so a call that does not comes from no page of ours and is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

// Z85 (ZeroMQ RFC 32): four bytes become five characters of an 85-letter alphabet that needs no
// escaping inside a quoted script string. The input length must be a multiple of four.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Compares two texts in time that depends only on `expected`'s length, never on where they
// differ, so a page cannot find the key character by character by timing refusals.
bool constant_time_equal(std::string_view expected, std::string_view candidate) noexcept;

class BridgeKey {
 public:
  static constexpr std::size_t random_size = 16;
  static constexpr std::size_t text_size = 20;

  // The bytes come from the operating system's random generator; drawing them is the caller's
  // job so that this type stays free of platform code.
  static BridgeKey from_random_bytes(const std::array<std::uint8_t, random_size>& bytes);

  std::string_view text() const noexcept { return {m_text.data(), m_text.size()}; }
  bool matches(std::string_view candidate) const noexcept {
    return constant_time_equal(text(), candidate);
  }

 private:
  BridgeKey() = default;
  std::array<char, text_size> m_text{};
};

}  // namespace shell::core::bridge
