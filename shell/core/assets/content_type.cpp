/*
 * Picks the Content-Type of an answered asset. sniff_content_type tries the fixed signature table,
 * then markup starts, then a scan for binary control bytes. content_type_for_suffix maps the text
 * after the last dot through a small table, and asset_content_type chooses between the two. Only
 * the markup check folds ASCII case, and every result is a view of a string literal, so it stays
 * valid with nothing to own.
 */
#include "shell/core/assets/content_type.hpp"

#include <array>

namespace shell::core {
namespace {

// Kept as one constant because asset_content_type compares the sniffed result against it, so plain
// text counts as undecided and falls back to the suffix.
constexpr std::string_view text_plain = "text/plain";

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Fixed byte patterns at a fixed offset. WebP and WAV share the RIFF container and are told
// apart by their form type at offset 8.
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{8, "WAVE"sv, "audio/wav"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b\x08"sv, "application/gzip"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{4, "ftyp"sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "OggS\x00"sv, "application/ogg"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
};

// Markup starts, matched case-insensitively after leading whitespace and a UTF-8 byte order
// mark, and followed by a space or ">" so that "<p" does not match "<pre".
constexpr std::array html_starts{
    "<!doctype html"sv,
    "<html"sv,
    "<head"sv,
    "<script"sv,
    "<iframe"sv,
    "<h1"sv,
    "<div"sv,
    "<font"sv,
    "<table"sv,
    "<a"sv,
    "<style"sv,
    "<title"sv,
    "<b"sv,
    "<body"sv,
    "<br"sv,
    "<p"sv,
    "<!--"sv,
};

// The bounds check comes first, so a body shorter than offset plus pattern length just fails to
// match instead of reading past its end.
bool starts_with_at(std::span<const std::uint8_t> body, std::size_t offset,
                    std::string_view bytes) {
  if (body.size() < offset + bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (body[offset + i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

std::uint8_t lower(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// `lower_prefix` must already be lowercase: only the text side is folded, and only ASCII letters.
bool starts_with_nocase(std::span<const std::uint8_t> text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (lower(text[i]) != static_cast<std::uint8_t>(lower_prefix[i])) return false;
  }
  return true;
}

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Starts are tried in table order: "<body>" fails "<b" because the next byte is "o", then matches
// "<body". A start with no byte after it does not count, except "<!--". XML and SVG starts are
// tested after every HTML start and need no following byte.
std::optional<std::string_view> sniff_markup(std::span<const std::uint8_t> body) {
  if (starts_with_at(body, 0, "\xef\xbb\xbf")) body = body.subspan(3);
  while (!body.empty() && is_space(body.front())) body = body.subspan(1);

  for (std::string_view start : html_starts) {
    if (!starts_with_nocase(body, start)) continue;
    if (start == "<!--") return "text/html";
    if (body.size() > start.size()) {
      const std::uint8_t next = body[start.size()];
      if (next == ' ' || next == '>' || is_space(next)) return "text/html";
    }
  }
  if (starts_with_nocase(body, "<?xml")) return "text/xml";
  if (starts_with_nocase(body, "<svg")) return "image/svg+xml";
  return std::nullopt;
}

// Control bytes that never occur in text; tab, line feeds, form feed and escape do.
bool is_binary_byte(std::uint8_t c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  // The first match wins. An entry at offset 8 also needs RIFF at the start, so a body with WEBP
  // at offset 8 but no RIFF header falls through to the rest of the table.
  for (const Signature& signature : signatures) {
    if (!starts_with_at(body, signature.offset, signature.bytes)) continue;
    // RIFF forms carry their container tag first.
    if (signature.offset == 8 && !starts_with_at(body, 0, "RIFF")) continue;
    return signature.type;
  }
  if (auto markup = sniff_markup(body)) return markup;
  // This is reached only when no signature or markup matched. One binary byte anywhere makes the
  // type unknown, while an empty body passes and reads as text/plain.
  for (std::uint8_t c : body) {
    if (is_binary_byte(c)) return std::nullopt;
  }
  return text_plain;
}

std::string_view content_type_for_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The comparison is exact and case-sensitive: "app.min.js" gives "js" and text/javascript.
  // "STYLE.CSS" gives "CSS" and, like a dotless name such as "README", falls to text/html.
  const std::string_view suffix = dot == std::string_view::npos ? name : name.substr(dot + 1);

  struct Suffix {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr std::array table{
      Suffix{"bin", "application/octet-stream"},
      Suffix{"css", "text/css"},
      Suffix{"less", "text/css"},
      Suffix{"sass", "text/css"},
      Suffix{"styl", "text/css"},
      Suffix{"csv", "text/csv"},
      Suffix{"html", "text/html"},
      Suffix{"ico", "image/vnd.microsoft.icon"},
      Suffix{"js", "text/javascript"},
      Suffix{"mjs", "text/javascript"},
      Suffix{"json", "application/json"},
      Suffix{"jsonld", "application/ld+json"},
      Suffix{"mp4", "video/mp4"},
      Suffix{"rtf", "application/rtf"},
      Suffix{"svg", "image/svg+xml"},
      Suffix{"txt", text_plain},
  };
  for (const Suffix& entry : table) {
    if (entry.suffix == suffix) return entry.type;
  }
  return "text/html";
}

std::string_view asset_content_type(std::string_view requested_name,
                                    std::span<const std::uint8_t> body) {
  // An SVG that begins with an XML declaration would sniff as text/xml, so these names go straight
  // to the suffix table, which gives image/svg+xml.
  if (requested_name.ends_with(".svg")) return content_type_for_suffix(requested_name);
  // A signature or markup start outranks the name, so PNG bytes served as "logo.txt" get
  // image/png. Plain text and unknown binary fall back to the suffix, so a plain-text "app.js"
  // gets text/javascript.
  if (auto sniffed = sniff_content_type(body); sniffed && *sniffed != text_plain) return *sniffed;
  return content_type_for_suffix(requested_name);
}

}  // namespace shell::core
