// Bridge messages as the bridge script posts them, one JSON text each. A call:
//   {"key": "...", "document": "...", "callback": 1, "error": 2, "cmd": "plugin:window|set_title",
//    "payload": {...}}
// "callback" and "error" are the page's ids for settling the call's promise either way, and
// "document" is the sending document's nonce; the payload is any JSON value and may be left out.
// An announcement, posted once when the script starts in a document, carries only the key and the
// document's nonce. The script writes the key, the document and the ids first, so they can still
// be read from a message that cannot be read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

// Larger messages are not parsed. The bridge script checks both limits before it posts, with the
// same texts in its rejections.
inline constexpr std::size_t max_message_size = std::size_t{1} << 20;
inline constexpr std::string_view message_too_large = "Call rejected: the message exceeds 1 MiB";

inline constexpr std::size_t max_message_depth = 64;
inline constexpr std::string_view message_too_deep =
    "Call rejected: the message nests deeper than 64 levels";

// The answer to a call carrying the key that the host still cannot read.
inline constexpr std::string_view message_unreadable =
    "Call rejected: the host cannot read the message";

// Ids must survive the round trip through a script number.
inline constexpr std::uint64_t max_call_id = (std::uint64_t{1} << 53) - 1;

enum class MessageKind { call, announcement };

struct Message {
  MessageKind kind = MessageKind::call;
  std::string command;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  nlohmann::json payload;  // null when absent
  std::string key;
  std::string document;
};

// The error's message is a one-line diagnostic that never quotes the message, so neither a key
// nor page content reaches the host's standard error through it. Lone UTF-16 surrogates, which
// JSON.stringify writes as "\udXXX" escapes, are read as U+FFFD.
Result<Message> parse_message(std::string_view text);

// What a message that parse_message() refuses still tells: the fields that address an answer,
// read from the text's first `call_address_span` bytes. Absent fields stay empty.
inline constexpr std::size_t call_address_span = 4096;
struct CallAddress {
  std::optional<std::string> key;
  std::optional<std::string> document;
  std::optional<std::uint64_t> callback;
  std::optional<std::uint64_t> error;
};
CallAddress read_call_address(std::string_view text);

// The rejection text for a message that parse_message() refuses.
std::string_view unusable_message_error(std::string_view text) noexcept;

}  // namespace shell::core::bridge
