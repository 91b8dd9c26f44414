#include "shell/core/bridge/message.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace shell::core::bridge {
namespace {

using nlohmann::json;

Result<std::uint64_t> call_id(const json& message, const char* field) {
  const auto found = message.find(field);
  if (found == message.end()) return Error{std::string("field \"") + field + "\" is missing"};
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > max_call_id) {
    return Error{std::string("field \"") + field + "\" is not a call id"};
  }
  return found->get<std::uint64_t>();
}

Result<std::string> text_field(const json& message, const char* field) {
  const auto found = message.find(field);
  if (found == message.end()) return Error{std::string("field \"") + field + "\" is missing"};
  if (!found->is_string()) return Error{std::string("field \"") + field + "\" is not a string"};
  return found->get<std::string>();
}

// Deepest nesting of arrays and objects, counted outside strings. Checked before parsing because
// writing a value back out recurses once per level.
std::size_t nesting_depth(std::string_view text) noexcept {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Message> parse_message(std::string_view text) {
  if (text.size() > max_message_size) {
    return Error{"message of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                 std::to_string(max_message_size)};
  }
  if (nesting_depth(text) > max_message_depth) {
    return Error{"message nests deeper than " + std::to_string(max_message_depth) + " levels"};
  }
  // No exceptions: a discarded parse yields a value of type "discarded".
  json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) return Error{"message is not valid JSON"};
  if (!message.is_object()) return Error{"message is not a JSON object"};

  Message parsed;
  Result<std::string> command = text_field(message, "cmd");
  if (!command) return command.error();
  parsed.command = std::move(command).value();
  Result<std::uint64_t> callback = call_id(message, "callback");
  if (!callback) return callback.error();
  parsed.callback = callback.value();
  Result<std::uint64_t> error = call_id(message, "error");
  if (!error) return error.error();
  parsed.error = error.value();
  if (parsed.callback == parsed.error) return Error{"fields \"callback\" and \"error\" are equal"};
  Result<std::string> key = text_field(message, "key");
  if (!key) return key.error();
  parsed.key = std::move(key).value();
  if (const auto payload = message.find("payload"); payload != message.end()) {
    parsed.payload = std::move(*payload);
  }
  return parsed;
}

}  // namespace shell::core::bridge
