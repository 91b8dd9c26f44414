#include "shell/core/offline/unreachable_page.hpp"

#include <algorithm>
#include <cctype>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/offline/embedded_pages.hpp"
#include "shell/core/offline/host_page.hpp"

namespace shell::core {
namespace {

struct DefaultPort {
  std::string_view scheme;
  std::string_view port;
};
constexpr DefaultPort default_ports[] = {{"http://", ":80"}, {"https://", ":443"}};

// The origin of `url` in the form engines report it: scheme and host in lower case, no user
// information, no default port.
std::string normalized_origin(std::string_view url) {
  std::string origin = origin_of(url);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [scheme, port] : default_ports) {
    if (origin.starts_with(scheme) && origin.ends_with(port)) {
      origin.resize(origin.size() - port.size());
    }
  }
  return origin;
}

}  // namespace

bool shows_unreachable_page(std::string_view app_url, std::string_view url) {
  const std::string app_origin = normalized_origin(app_url);
  return !app_origin.empty() && normalized_origin(url) == app_origin;
}

std::string escape_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string unreachable_page(std::string_view product_name, std::string_view url) {
  // The script reads the address back from the document, so it never appears inside the script.
  return fill_host_page(generated::unreachable_page_html, product_name, url);
}

}  // namespace shell::core
