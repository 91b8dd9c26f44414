#include "shell/core/offline/unreachable_page.hpp"

#include <algorithm>
#include <cctype>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/offline/host_page.hpp"

namespace shell::core {
namespace {

// The page's markup (see fill_host_page). The script reads the address back from the document,
// so it never appears inside the script itself.
constexpr std::string_view page_template = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>@PRODUCT@ cannot reach its server</title>
<style>@STYLE@
#address{overflow-wrap:anywhere}
#status{opacity:.75}</style>
</head>
<body>
<main>
<h1>@PRODUCT@ cannot reach its server</h1>
<p>No answer from <span id="address">@ADDRESS@</span></p>
<p id="status" role="status"></p>
<button id="retry" type="button" autofocus>Retry</button>
</main>
<script>
"use strict";
(function () {
  var address = document.getElementById("address").textContent;
  var status = document.getElementById("status");
  var retry = document.getElementById("retry");
  var delay = 1;  // seconds before the next attempt: 1, 2, 4 ... at most 30
  var due = 0, timer = 0, ticker = 0, trying = false;

  function countdown() {
    var left = Math.max(1, Math.ceil((due - Date.now()) / 1000));
    status.textContent = "Trying again in " + left + (left === 1 ? " second." : " seconds.");
  }
  function wait() {
    due = Date.now() + delay * 1000;
    timer = setTimeout(attempt, delay * 1000);
    ticker = setInterval(countdown, 1000);
    countdown();
    delay = Math.min(delay * 2, 30);
  }
  // Any answer at all, whatever its status, means the server is back: only a failure to reach
  // it rejects. Going there with replace() leaves this page out of the history.
  function attempt() {
    clearTimeout(timer);
    clearInterval(ticker);
    if (trying) return;
    trying = true;
    status.textContent = "Trying again now\u2026";
    fetch(address, {method: "HEAD", mode: "no-cors", cache: "no-store",
                    signal: AbortSignal.timeout(15000)})
      .then(function () { location.replace(address); },
            function () { trying = false; wait(); });
  }
  function now() {
    delay = 1;
    attempt();
  }
  retry.addEventListener("click", now);
  addEventListener("online", now);
  retry.focus();
  wait();
})();
</script>
</body>
</html>
)html";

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
  return fill_host_page(page_template, product_name, url);
}

}  // namespace shell::core
