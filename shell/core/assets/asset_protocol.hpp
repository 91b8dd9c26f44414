// The asset scheme: answers the web view's requests to the asset origin from the embedded asset
// table. Only the request's address decides the answer; its method, headers and body play no
// part. Both backends hand over the address and turn the HttpResponse into their engine's form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets/embedded_assets.hpp"

namespace shell::core {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpResponse {
  int status = 200;
  std::string reason;               // "OK"
  std::vector<HttpHeader> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;

  // The value of the first header named `name` (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

// How a request was answered: the name it asked for, the table key that answered it (empty when
// nothing did) and the response.
struct AssetAnswer {
  std::string requested_name;
  std::string answering_key;
  HttpResponse response;
};

// The name a request asks for: cut at "?" or "#", the path after the origin without one trailing
// "/", percent-decoded (invalid UTF-8 becomes U+FFFD), "index.html" when empty, without one
// leading "/".
std::string requested_asset_name(std::string_view url);

// The table key for a name: components split at "/" and "\", empty and "." ones dropped, ".."
// kept (keys are exact-match lookups, never file paths), joined behind a leading "/".
std::string asset_key(std::string_view name);

// `bytes` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

class AssetProtocol {
 public:
  // `allow_origin` is the origin of the window's start address.
  AssetProtocol(const EmbeddedAssets& assets, std::string allow_origin);

  // `url` is the request's whole address, origin included.
  AssetAnswer answer(std::string_view url) const;

 private:
  const EmbeddedAssets* m_assets;
  std::string m_allow_origin;
};

}  // namespace shell::core
