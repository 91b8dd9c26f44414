#include "shell/core/assets/asset_protocol.hpp"

#include <array>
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
    const std::uint8_t lead = bytes[i];
    std::size_t need = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;  // range of the first continuation byte
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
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
      out += replacement_character;
      ++i;
      continue;
    }
    std::size_t length = 1;
    while (length <= need && i + length < bytes.size()) {
      const std::uint8_t c = bytes[i + length];
      const bool first = length == 1;
      if (c < (first ? low : 0x80) || c > (first ? high : 0xbf)) break;
      ++length;
    }
    if (length == need + 1) {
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

  const std::array<std::string, 4> candidates{asset_key(name), asset_key(name + ".html"),
                                              asset_key(name + "/index.html"),
                                              asset_key("index.html")};
  std::optional<std::vector<std::uint8_t>> contents;
  for (const std::string& key : candidates) {
    contents = m_assets->get(key);
    if (contents) {
      result.answering_key = key;
      break;
    }
  }

  HttpResponse& response = result.response;
  if (!contents) {
    response = make_response(500, "Internal Server Error");
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", m_allow_origin}};
    const std::string message = "asset not found: " + name;
    response.body.assign(message.begin(), message.end());
    return result;
  }

  response = make_response(200, "OK");
  if (result.answering_key.ends_with(".html")) {
    const std::string text = utf8_lossy(*contents);
    response.body.assign(text.begin(), text.end());
  } else {
    response.body = std::move(*contents);
  }
  response.headers = {{"Access-Control-Allow-Origin", m_allow_origin},
                      {"Content-Type", std::string(asset_content_type(name, response.body))}};
  return result;
}

}  // namespace shell::core
