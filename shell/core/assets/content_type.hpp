// Content types of served assets: a small signature sniffer and the suffix table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace shell::core {

// The type that the leading bytes of `body` announce: a file signature, an HTML or XML start,
// or "text/plain" for data without binary bytes. Nothing for unrecognised binary data.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

// The type for the text after the last "." of `name` (the whole name when it has none);
// unknown suffixes are "text/html".
std::string_view content_type_for_suffix(std::string_view name);

// The type of an answered asset, decided from the requested name and the body: names ending in
// ".svg" by suffix, else by signature unless it says "text/plain", else by suffix.
std::string_view asset_content_type(std::string_view requested_name,
                                    std::span<const std::uint8_t> body);

}  // namespace shell::core
