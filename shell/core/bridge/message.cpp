#include "shell/core/bridge/message.hpp"

#include <algorithm>
#include <array>

namespace shell::core::bridge {
namespace {

using nlohmann::json;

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

// The head's fields, each as the first value the message gives it: a string or number as read,
// and for an object or array a marker of that type.
enum class Field { key, document, url, command, callback, error, other };
constexpr std::size_t field_count = 6;

Field field_named(std::string_view name) noexcept {
  if (name == "key") return Field::key;
  if (name == "document") return Field::document;
  if (name == "url") return Field::url;
  if (name == "cmd") return Field::command;
  if (name == "callback") return Field::callback;
  if (name == "error") return Field::error;
  return Field::other;
}

// Reads the top-level fields until every field of the head is known or the object ends. The
// bridge script writes the payload last, so its messages are read no further than their head;
// values nested below the top level, the payload among them, are passed over unread.
class HeadReader {
 public:
  enum class Outcome { whole, not_json, not_object };

  bool null() { return value(json(nullptr)); }
  bool boolean(bool flag) { return value(json(flag)); }
  bool number_integer(json::number_integer_t number) { return value(json(number)); }
  bool number_unsigned(json::number_unsigned_t number) { return value(json(number)); }
  bool number_float(json::number_float_t number, const json::string_t&) {
    return value(json(number));
  }
  bool string(json::string_t& text) { return value(json(std::move(text))); }
  bool binary(json::binary_t&) { return value(json(nullptr)); }
  bool start_object(std::size_t) {
    if (m_depth == 1) value(json::object());
    ++m_depth;
    return true;
  }
  bool start_array(std::size_t) {
    if (m_depth == 0) return stop(Outcome::not_object);
    if (m_depth == 1) value(json::array());
    ++m_depth;
    return true;
  }
  bool key(json::string_t& name) {
    if (m_depth == 1) m_field = field_named(name);
    return true;
  }
  bool end_object() {
    --m_depth;
    return m_depth == 0 ? stop(Outcome::whole) : true;
  }
  bool end_array() {
    --m_depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Nothing when the text ended before the head was whole.
  std::optional<Outcome> outcome() const noexcept { return m_outcome; }
  const json& operator[](Field field) const { return m_values[static_cast<std::size_t>(field)]; }

 private:
  bool value(json read) {
    if (m_depth == 0) return stop(Outcome::not_object);
    if (m_depth != 1 || m_field == Field::other) return true;
    json& slot = m_values[static_cast<std::size_t>(m_field)];
    m_field = Field::other;
    if (!slot.is_discarded()) return true;  // the first value counts
    slot = std::move(read);
    ++m_known;
    return m_known == field_count ? stop(Outcome::whole) : true;
  }
  bool stop(Outcome outcome) {
    m_outcome = outcome;
    return false;
  }

  std::size_t m_depth = 0;
  Field m_field = Field::other;
  std::size_t m_known = 0;
  std::array<json, field_count> m_values{
      json(json::value_t::discarded), json(json::value_t::discarded),
      json(json::value_t::discarded), json(json::value_t::discarded),
      json(json::value_t::discarded), json(json::value_t::discarded)};
  std::optional<Outcome> m_outcome;
};

bool is_call_id(const json& value) {
  return value.is_number_unsigned() && value.get<std::uint64_t>() <= max_call_id;
}

std::string missing(std::string_view field) {
  return "field \"" + std::string(field) + "\" is missing";
}

// The text of a string field, or the reason it has none.
Result<std::string> text_field(const json& value, std::string_view field) {
  if (value.is_discarded()) return Error{missing(field)};
  if (!value.is_string()) return Error{"field \"" + std::string(field) + "\" is not a string"};
  return value.get<std::string>();
}

Result<std::uint64_t> id_field(const json& value, std::string_view field) {
  if (value.is_discarded()) return Error{missing(field)};
  if (!is_call_id(value)) return Error{"field \"" + std::string(field) + "\" is not a call id"};
  return value.get<std::uint64_t>();
}

Result<Call> to_call(const HeadReader& head) {
  Call call;
  // The bridge checks the address's copy of the key; a call whose key is not text is broken.
  if (auto key = text_field(head[Field::key], "key"); !key) return key.error();
  Result<std::string> document = text_field(head[Field::document], "document");
  if (!document) return document.error();
  call.document = std::move(document).value();
  if (!head[Field::url].is_discarded()) {
    Result<std::string> url = text_field(head[Field::url], "url");
    if (!url) return url.error();
    call.url = std::move(url).value();
  }
  Result<std::string> command = text_field(head[Field::command], "cmd");
  if (!command) return command.error();
  call.command = std::move(command).value();
  Result<std::uint64_t> callback = id_field(head[Field::callback], "callback");
  if (!callback) return callback.error();
  call.callback = callback.value();
  Result<std::uint64_t> error = id_field(head[Field::error], "error");
  if (!error) return error.error();
  call.error = error.value();
  if (call.callback == call.error) return Error{"fields \"callback\" and \"error\" are equal"};
  return call;
}

}  // namespace

CallHead read_call_head(std::string_view text) {
  const std::optional<std::string> repaired = without_lone_surrogates(text);
  const std::string_view readable = repaired ? std::string_view(*repaired) : text;
  HeadReader reader;
  json::sax_parse(readable.begin(), readable.end(), &reader);

  CallHead head;
  if (const json& key = reader[Field::key]; key.is_string()) head.address.key = key;
  if (const json& document = reader[Field::document]; document.is_string()) {
    head.address.document = document;
  }
  if (const json& callback = reader[Field::callback]; is_call_id(callback)) {
    head.address.callback = callback.get<std::uint64_t>();
  }
  if (const json& error = reader[Field::error]; is_call_id(error)) {
    head.address.error = error.get<std::uint64_t>();
  }

  const auto outcome = reader.outcome();
  if (!outcome) {
    head.problem = "message is not valid JSON";
  } else if (*outcome == HeadReader::Outcome::not_object) {
    head.problem = "message is not a JSON object";
  } else if (Result<Call> call = to_call(reader); call) {
    head.call = std::move(call).value();
  } else {
    head.problem = call.error().message;
  }
  return head;
}

Result<nlohmann::json> read_payload(std::string_view text) {
  if (text.size() > max_message_size) return Error{std::string(message_too_large)};
  if (nesting_depth(text) > max_message_depth) return Error{std::string(message_too_deep)};
  const std::optional<std::string> repaired = without_lone_surrogates(text);
  const std::string_view readable = repaired ? std::string_view(*repaired) : text;
  // No exceptions: a discarded parse yields a value of type "discarded".
  json message = json::parse(readable.begin(), readable.end(), nullptr, false);
  if (!message.is_object()) return Error{std::string(message_unreadable)};
  const auto payload = message.find("payload");
  if (payload == message.end()) return json(nullptr);
  return std::move(*payload);
}

}  // namespace shell::core::bridge
