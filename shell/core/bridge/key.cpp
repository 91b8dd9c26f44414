/*
 * Encodes bytes as Z85 text, compares texts without stopping early, and builds bridge keys from
 * random bytes. Both z85_encode and BridgeKey::from_random_bytes use encode_group, which reads
 * four bytes as one big-endian 32-bit value and writes it as five alphabet characters. The key's
 * 16 bytes make exactly four groups, filling its 20 characters, so it needs no length check.
 */
#include "shell/core/bridge/key.hpp"

#include <algorithm>

namespace shell::core::bridge {
namespace {

constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(z85_alphabet.size() == 85);

void encode_group(const std::uint8_t* in, char* out) noexcept {
  std::uint32_t value = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                        (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
  // Fills from the last character back, so the most significant base-85 digit lands at out[0];
  // since 85^5 exceeds 2^32, five digits hold any 32-bit value.
  for (int i = 4; i >= 0; --i) {
    out[i] = z85_alphabet[value % 85];
    value /= 85;
  }
}

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return Error{"Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of four"};
  }
  // Five characters per four bytes, e.g. 8 bytes give 10 characters.
  std::string text(bytes.size() / 4 * 5, '\0');
  for (std::size_t group = 0; group < bytes.size() / 4; ++group) {
    encode_group(bytes.data() + group * 4, text.data() + group * 5);
  }
  return text;
}

bool constant_time_equal(std::string_view expected, std::string_view candidate) noexcept {
  // Walk `expected` whole whatever the candidate holds; a length difference only sets the
  // accumulated difference. The volatile keeps the compiler from ending the loop early.
  volatile unsigned char difference = expected.size() == candidate.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < candidate.size() ? candidate[i] : '\0';
    difference = static_cast<unsigned char>(difference | (expected[i] ^ other));
  }
  return difference == 0;
}

BridgeKey BridgeKey::from_random_bytes(const std::array<std::uint8_t, random_size>& bytes) {
  BridgeKey key;
  for (std::size_t group = 0; group < random_size / 4; ++group) {
    encode_group(bytes.data() + group * 4, key.m_text.data() + group * 5);
  }
  return key;
}

}  // namespace shell::core::bridge
