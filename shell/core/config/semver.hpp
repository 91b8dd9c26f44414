// Semantic Versioning 2.0.0: parsing, text form and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/core/error.hpp"

namespace shell::core {

// A pre-release identifier is numeric (compared as a number) or alphanumeric (compared as
// ASCII text); numeric ones sort first.
using PrereleaseIdentifier = std::variant<std::uint64_t, std::string>;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PrereleaseIdentifier> pre_release;
  std::vector<std::string> build;  // kept as text: build identifiers may have leading zeros

  // Identity, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
  // Precedence. Build metadata takes no part, so versions that differ only in it are
  // equivalent without being equal.
  friend std::weak_ordering operator<=>(const Version& a, const Version& b);
};

// Accepts exactly the grammar of Semantic Versioning 2.0.0: no "v" prefix, no surrounding
// whitespace, numbers that fit in 64 bits.
Result<Version> parse_version(std::string_view text);

// The canonical text form; parse_version(to_string(v)) gives v back.
std::string to_string(const Version& version);

}  // namespace shell::core
