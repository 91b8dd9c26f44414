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

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at text[at], or -1 when none starts there.
long unicode_escape(std::string_view text, std::size_t at) noexcept {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) noexcept {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(long unit) noexcept {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The text with every escape of a lone surrogate replaced by "\ufffd" (escapes are the same
// length); nothing when it has none. Escapes appear only inside strings, so no string tracking
// is needed: every backslash starts one.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::optional<std::string> repaired;
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    const long unit = unicode_escape(text, at);
    std::size_t next = at + 6;
    if (unit < 0) {
      next = at + 2;  // another escape, whose second character is never a backslash of its own
    } else if (is_high_surrogate(unit) && is_low_surrogate(unicode_escape(text, at + 6))) {
      next = at + 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (!repaired) repaired.emplace(text);
      repaired->replace(at, 6, "\\ufffd");
    }
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  return repaired;
}

// Reads the top-level fields that address an answer and stops as soon as it has them all, so
// a huge message written by the bridge script costs only its head.
class AddressReader {
 public:
  explicit AddressReader(CallAddress& address) : m_address(address) {}

  bool null() { return value_read(); }
  bool boolean(bool) { return value_read(); }
  bool number_integer(json::number_integer_t) { return value_read(); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (m_depth == 1 && value <= max_call_id) {
      if (m_field == "callback" && !m_address.callback) m_address.callback = value;
      if (m_field == "error" && !m_address.error) m_address.error = value;
    }
    return value_read();
  }
  bool number_float(json::number_float_t, const json::string_t&) { return value_read(); }
  bool string(json::string_t& value) {
    if (m_depth == 1) {
      if (m_field == "key" && !m_address.key) m_address.key = value;
      if (m_field == "document" && !m_address.document) m_address.document = value;
    }
    return value_read();
  }
  bool binary(json::binary_t&) { return value_read(); }
  bool start_object(std::size_t) {
    ++m_depth;
    return true;
  }
  bool key(json::string_t& name) {
    if (m_depth == 1) m_field = name;
    return true;
  }
  bool end_object() { return close(); }
  // A top-level array holds no fields.
  bool start_array(std::size_t) { return ++m_depth > 1; }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool value_read() {
    if (m_depth == 1) m_field.clear();
    return !(m_address.key && m_address.document && m_address.callback && m_address.error);
  }
  bool close() {
    --m_depth;
    return value_read();
  }

  CallAddress& m_address;
  std::size_t m_depth = 0;
  std::string m_field;
};

}  // namespace

Result<Message> parse_message(std::string_view text) {
  if (text.size() > max_message_size) {
    return Error{"message of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                 std::to_string(max_message_size)};
  }
  if (nesting_depth(text) > max_message_depth) {
    return Error{"message nests deeper than " + std::to_string(max_message_depth) + " levels"};
  }
  const std::optional<std::string> repaired = without_lone_surrogates(text);
  const std::string_view readable = repaired ? std::string_view(*repaired) : text;
  // No exceptions: a discarded parse yields a value of type "discarded".
  json message = json::parse(readable.begin(), readable.end(), nullptr, false);
  if (message.is_discarded()) return Error{"message is not valid JSON"};
  if (!message.is_object()) return Error{"message is not a JSON object"};

  Message parsed;
  Result<std::string> key = text_field(message, "key");
  if (!key) return key.error();
  parsed.key = std::move(key).value();
  Result<std::string> document = text_field(message, "document");
  if (!document) return document.error();
  parsed.document = std::move(document).value();
  if (!message.contains("cmd") && !message.contains("callback") && !message.contains("error")) {
    parsed.kind = MessageKind::announcement;
    return parsed;
  }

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
  if (const auto payload = message.find("payload"); payload != message.end()) {
    parsed.payload = std::move(*payload);
  }
  return parsed;
}

CallAddress read_call_address(std::string_view text) {
  CallAddress address;
  AddressReader reader(address);
  // The fields come first, so a message of any size costs at most this much.
  const std::string_view head = text.substr(0, call_address_span);
  json::sax_parse(head.begin(), head.end(), &reader);
  return address;
}

std::string_view unusable_message_error(std::string_view text) noexcept {
  if (text.size() > max_message_size) return message_too_large;
  if (nesting_depth(text) > max_message_depth) return message_too_deep;
  return message_unreadable;
}

}  // namespace shell::core::bridge
