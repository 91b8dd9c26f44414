/*
 * Parses Semantic Versioning text with a single-pass cursor, writes it back and orders versions by
 * precedence. The Parser first rejects whole-text faults (empty, a leading v, any whitespace),
 * then reads major, minor and patch, an optional pre-release list after '-', and an optional build
 * list after '+', returning at the first fault. Every failure message quotes the whole input and
 * names the part and offset that failed. to_string() rebuilds the text from the fields, and
 * operator<=> ranks by core numbers, then pre-release identifiers, ignoring build metadata.
 */
#include "shell/core/config/semver.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>

namespace shell::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Plain ASCII ranges, so the result does not hang on the C locale the way std::isalnum can.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Printable ASCII as is, anything else as a byte value, so a report never carries control
// characters or broken UTF-8 into a terminal.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // The range starts at 0x21, so a space is reported as "byte 0x20"; a newline gives "byte 0x0a".
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
  constexpr std::string_view hex = "0123456789abcdef";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xf];
}

// Escapes quote and backslash, writes control bytes as \xNN (a tab becomes \x09) and passes bytes
// from 0x80 up unchanged.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view hex = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Digits only; nothing on overflow.
std::optional<std::uint64_t> to_number(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying so value * 10 + digit cannot wrap: at value 1844674407370955161,
    // digit 5 still fits (the 64-bit maximum) but digit 6 returns nothing. Callers pass only
    // digits; an empty view gives 0.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  Result<Version> run() {
    // Whole-text checks come first, so " 1.0.0" is reported as whitespace at offset 0 rather than
    // as a bad major version.
    if (m_text.empty()) return fail("the text is empty");
    if (m_text.front() == 'v' || m_text.front() == 'V') {
      return fail("a leading \"" + std::string(1, m_text.front()) + "\" is not allowed");
    }
    const auto space = std::find_if(m_text.begin(), m_text.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
    if (space != m_text.end()) {
      return fail("whitespace at offset " + std::to_string(space - m_text.begin()));
    }

    Version version;
    constexpr std::array<std::string_view, 3> names = {"major", "minor", "patch"};
    std::array<std::uint64_t*, 3> fields = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) {
        // The previous number stopped at a '.' that core_number() checked.
        ++m_pos;
      }
      // Only major and minor must be followed by a '.'.
      auto number = core_number(names[i], i + 1 < names.size());
      if (!number) return number.error();
      *fields[i] = number.value();
    }

    if (at_end()) return version;
    if (peek() == '-') {
      ++m_pos;
      auto identifiers = identifier_list("pre-release", "+");
      if (!identifiers) return identifiers.error();
      for (auto& identifier : identifiers.value()) {
        // Only all-digit identifiers become numbers; "0" is allowed, "01" fails, and "0a" stays
        // text because it is not all digits.
        if (std::all_of(identifier.begin(), identifier.end(), is_digit)) {
          if (identifier.size() > 1 && identifier.front() == '0') {
            return fail("pre-release identifier " + quoted(identifier) + " has a leading zero");
          }
          const auto number = to_number(identifier);
          if (!number) {
            return fail("pre-release identifier " + quoted(identifier) +
                        " does not fit in 64 bits");
          }
          version.pre_release.emplace_back(*number);
        } else {
          version.pre_release.emplace_back(std::move(identifier));
        }
      }
    }
    // With no pre-release, core_number() let the patch end only at the end, '-' or '+', and '-'
    // was taken above, so the cursor is on '+' here too.
    if (!at_end()) {
      // identifier_list() stops only at its terminator, so this is the '+'.
      ++m_pos;
      // No terminators: build identifiers run to the end and, being kept as text, may have leading
      // zeros such as "001".
      auto identifiers = identifier_list("build metadata", "");
      if (!identifiers) return identifiers.error();
      version.build = std::move(identifiers.value());
    }
    return version;
  }

 private:
  bool at_end() const { return m_pos == m_text.size(); }
  // Unchecked; every caller tests at_end() first.
  char peek() const { return m_text[m_pos]; }

  Error fail(const std::string& why) const {
    return Error{"invalid version " + quoted(m_text) + ": " + why};
  }

  // One of major, minor, patch. A '.' must follow the first two; the patch number ends the
  // core, followed by nothing, '-' or '+'.
  Result<std::uint64_t> core_number(std::string_view name, bool dot_follows) {
    const std::string part = std::string(name) + " version";
    const std::size_t start = m_pos;
    while (!at_end() && is_digit(peek())) ++m_pos;
    const std::string_view digits = m_text.substr(start, m_pos - start);

    // For "1..2" the minor digits are empty and the next character is '.', so this reports "minor
    // version is empty".
    if (digits.empty()) {
      if (at_end()) return fail(part + " is missing");
      if (peek() == '.' || peek() == '-' || peek() == '+') return fail(part + " is empty");
      return fail("unexpected character " + describe_char(peek()) + " at offset " +
                  std::to_string(m_pos) + " in " + part);
    }
    if (digits.size() > 1 && digits.front() == '0') return fail(part + " has a leading zero");
    const auto number = to_number(digits);
    if (!number) return fail(part + " does not fit in 64 bits");

    if (dot_follows) {
      if (at_end() || peek() == '-' || peek() == '+') {
        // A core that stops early names the number that is missing: "1.2" ends after minor and
        // fails with "patch version is missing".
        return fail(std::string(name == "major" ? "minor" : "patch") + " version is missing");
      }
      if (peek() != '.') {
        return fail("unexpected character " + describe_char(peek()) + " at offset " +
                    std::to_string(m_pos) + " in " + part);
      }
    } else if (!at_end() && peek() != '-' && peek() != '+') {
      return fail("unexpected character " + describe_char(peek()) + " at offset " +
                  std::to_string(m_pos) + " after the patch version");
    }
    return *number;
  }

  // Dot-separated identifiers up to the end or to a character of `terminators`.
  Result<std::vector<std::string>> identifier_list(std::string_view what,
                                                   std::string_view terminators) {
    std::vector<std::string> identifiers;
    for (;;) {
      const std::size_t start = m_pos;
      while (!at_end() && is_identifier_char(peek())) ++m_pos;
      // One-based position of the identifier, used only in messages.
      const std::size_t number = identifiers.size() + 1;
      const bool ends = at_end() || terminators.find(peek()) != std::string_view::npos;
      // The character test comes before the emptiness test, so "1.0.0-a..b" fails with identifier
      // 2 empty, and a trailing "1.0.0-" fails with identifier 1 empty.
      if (!ends && peek() != '.') {
        return fail("invalid character " + describe_char(peek()) + " at offset " +
                    std::to_string(m_pos) + " in " + std::string(what) + " identifier " +
                    std::to_string(number));
      }
      if (m_pos == start) {
        return fail(std::string(what) + " identifier " + std::to_string(number) + " is empty");
      }
      identifiers.emplace_back(m_text.substr(start, m_pos - start));
      if (ends) return identifiers;
      ++m_pos;
    }
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
};

}  // namespace

Result<Version> parse_version(std::string_view text) {
  return Parser(text).run();
}

std::string to_string(const Version& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  // The first pre-release identifier follows a '-', the rest a '.'; build identifiers likewise
  // start with '+': {1,2,3,["rc",1],["b7"]} gives "1.2.3-rc.1+b7".
  char separator = '-';
  for (const auto& identifier : version.pre_release) {
    out += separator;
    separator = '.';
    if (const auto* number = std::get_if<std::uint64_t>(&identifier)) {
      out += std::to_string(*number);
    } else {
      out += std::get<std::string>(identifier);
    }
  }
  separator = '+';
  for (const auto& identifier : version.build) {
    out += separator;
    separator = '.';
    out += identifier;
  }
  return out;
}

std::weak_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0) {
    return c;
  }
  // A pre-release sorts before the release it leads up to.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false sorts before true, so the side with an empty list, the release, compares greater:
    // 1.0.0-rc.1 < 1.0.0.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  // Numeric identifiers (variant index 0) sort before alphanumeric ones; otherwise like with
  // like, then the longer list wins when one is a prefix of the other.
  return std::lexicographical_compare_three_way(a.pre_release.begin(), a.pre_release.end(),
                                                b.pre_release.begin(), b.pre_release.end());
}

}  // namespace shell::core
