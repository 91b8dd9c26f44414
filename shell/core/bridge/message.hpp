// Bridge calls as the bridge script sends them, one JSON text per call:
//   {"cmd": "plugin:window|set_title", "callback": 1, "error": 2, "payload": {...}, "key": "..."}
// "callback" and "error" are the page's ids for settling the call's promise either way; the
// payload is any JSON value and may be left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

// Larger messages are dropped unread.
inline constexpr std::size_t max_message_size = std::size_t{1} << 20;

inline constexpr std::size_t max_message_depth = 64;

// Ids must survive the round trip through a script number.
inline constexpr std::uint64_t max_call_id = (std::uint64_t{1} << 53) - 1;

struct Message {
  std::string command;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  nlohmann::json payload;  // null when absent
  std::string key;
};

// The error's message is a one-line diagnostic that never quotes the message, so neither a key
// nor page content reaches the host's standard error through it.
Result<Message> parse_message(std::string_view text);

}  // namespace shell::core::bridge
