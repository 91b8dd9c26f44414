#include "shell/core/assets/asset_protocol.hpp"

#include <utility>

#include "shell/core/assets/content_type.hpp"

namespace shell::core {
namespace {

constexpr std::string_view replacement_character = "\xef\xbf\xbd";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" followed by two hex digits becomes that byte; any other "%" stays as it is.
std::vector<std::uint8_t> percent_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(static_cast<std::uint8_t>(text[i]));
  }
  return bytes;
}

// The path of an address after its origin, or the whole text when it names no origin.
std::string_view path_after_origin(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || url.substr(0, scheme_end).find('/') != url.npos) {
    return url;
  }
  const std::size_t path = url.find('/', scheme_end + 3);
  return path == std::string_view::npos ? std::string_view() : url.substr(path);
}

// The length of the UTF-8 sequence at `i`, or of its maximal invalid subsequence (at least one
// byte) when `valid` comes back false.
std::size_t utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t i, bool& valid) {
  const std::uint8_t lead = bytes[i];
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xbf;  // range of the first continuation byte
  valid = false;
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 1;
  }
  std::size_t length = 1;
  while (length <= need && i + length < bytes.size()) {
    const std::uint8_t c = bytes[i + length];
    const bool first = length == 1;
    if (c < (first ? low : 0x80) || c > (first ? high : 0xbf)) break;
    ++length;
  }
  valid = length == need + 1;
  return length;
}

// The end of the run of ASCII bytes that starts at `i`; pages are mostly ASCII.
std::size_t ascii_run_end(std::span<const std::uint8_t> bytes, std::size_t i) {
  while (i < bytes.size() && bytes[i] < 0x80) ++i;
  return i;
}

bool is_utf8(std::span<const std::uint8_t> bytes) {
  bool valid = true;
  for (std::size_t i = ascii_run_end(bytes, 0); i < bytes.size() && valid;) {
    i = ascii_run_end(bytes, i + utf8_sequence(bytes, i, valid));
  }
  return valid;
}

HttpResponse make_response(int status, std::string_view reason) {
  HttpResponse response;
  response.status = status;
  response.reason = std::string(reason);
  return response;
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  };
  for (const HttpHeader& h : headers) {
    if (same(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t ascii_end = ascii_run_end(bytes, i);
    out.append(reinterpret_cast<const char*>(bytes.data()) + i, ascii_end - i);
    i = ascii_end;
    if (i == bytes.size()) break;
    bool valid = false;
    const std::size_t length = utf8_sequence(bytes, i, valid);
    if (valid) {
      out.append(reinterpret_cast<const char*>(&bytes[i]), length);
    } else {
      out += replacement_character;  // one for the whole maximal invalid subsequence
    }
    i += length;
  }
  return out;
}

std::string requested_asset_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path = path_after_origin(url);
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::vector<std::uint8_t> bytes = percent_decode(path);
  std::string name = utf8_lossy(bytes);
  if (name.empty()) return "index.html";
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

std::string asset_key(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

AssetProtocol::AssetProtocol(const EmbeddedAssets& assets, std::string allow_origin)
    : m_assets(&assets), m_allow_origin(std::move(allow_origin)) {}

AssetAnswer AssetProtocol::answer(std::string_view url) const {
  AssetAnswer result;
  result.requested_name = requested_asset_name(url);
  const std::string& name = result.requested_name;

  // The name itself, then with ".html", then as a folder, then the root page. Keys are made one
  // at a time, as most requests are answered by the first.
  std::optional<std::vector<std::uint8_t>> contents;
  for (const std::string_view suffix : {"", ".html", "/index.html"}) {
    result.answering_key = asset_key(name + std::string(suffix));
    contents = m_assets->get(result.answering_key);
    if (contents) break;
  }
  if (!contents) {
    result.answering_key = asset_key("index.html");
    contents = m_assets->get(result.answering_key);
  }

  HttpResponse& response = result.response;
  if (!contents) {
    result.answering_key.clear();
    response = make_response(500, "Internal Server Error");
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", m_allow_origin}};
    const std::string message = "asset not found: " + name;
    response.body.assign(message.begin(), message.end());
    return result;
  }

  response = make_response(200, "OK");
  if (result.answering_key.ends_with(".html")) {
    // Valid UTF-8 encodes to itself, so only a page with invalid sequences is copied.
    if (!is_utf8(*contents)) {
      const std::string text = utf8_lossy(*contents);
      contents->assign(text.begin(), text.end());
    }
  }
  response.body = std::move(*contents);
  response.headers = {{"Access-Control-Allow-Origin", m_allow_origin},
                      {"Content-Type", std::string(asset_content_type(name, response.body))}};
  return result;
}

}  // namespace shell::core
