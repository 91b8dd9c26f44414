// Bridge messages as the bridge script posts them, one JSON text each:
//   {"key": "...", "document": "...", "url": "...", "callback": 1, "error": 2,
//    "cmd": "plugin:window|set_title", "payload": {...}}
// "document" is the sending document's nonce and "url" its address as the document itself reads
// it; "callback" and "error" are the page's ids for settling the call's promise either way; the
// payload is any JSON value and may be left out. The script writes the payload last: the host
// decides a call from the fields before it and reads the payload only for a command that runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

// A payload is read only within these limits: writing a value back out recurses once per level.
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

// The fields that address an answer, as far as they could be read. Absent fields stay empty.
struct CallAddress {
  std::optional<std::string> key;
  std::optional<std::string> document;
  std::optional<std::uint64_t> callback;
  std::optional<std::uint64_t> error;
};

// Everything a call is decided with. Its key has been read into the address, as text.
struct Call {
  std::string document;
  std::optional<std::string> url;
  std::string command;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
};

// What reading a message's head gave: the call when the head is whole and well formed, else the
// one-line reason, which never quotes the message (so neither a key nor page content reaches the
// host's standard error through it). The address holds what could be read either way.
struct CallHead {
  std::optional<Call> call;
  CallAddress address;
  std::string problem;
};

// Reads the top-level fields and stops as soon as the head is known: a message as the bridge
// script writes it costs only its head, whatever its size. Lone UTF-16 surrogates, which
// JSON.stringify writes as "\udXXX" escapes, are read as U+FFFD.
CallHead read_call_head(std::string_view text);

// The payload of a message whose head has been read (null when the message has none), within
// the limits above. The error's message is the page's rejection text.
Result<nlohmann::json> read_payload(std::string_view text);

}  // namespace shell::core::bridge
