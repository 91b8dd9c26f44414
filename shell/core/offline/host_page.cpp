/*
 * Fills in the markers of the host's pages in one left-to-right scan, escaping the product name
 * and the address once, before the scan starts.
 */
#include "shell/core/offline/host_page.hpp"

#include "shell/core/offline/embedded_pages.hpp"
#include "shell/core/offline/unreachable_page.hpp"

namespace shell::core {

const std::string_view host_page_style = generated::host_page_css;

std::string fill_host_page(std::string_view markup, std::string_view product_name,
                           std::string_view address) {
  const std::string product = escape_html(product_name);
  const std::string escaped_address = escape_html(address);
  std::string page;
  page.reserve(markup.size() + host_page_style.size() + 2 * product.size() +
               escaped_address.size());
  // One pass over the markup, so nothing filled in is ever taken for a marker.
  std::size_t done = 0;
  for (std::size_t open = markup.find('@'); open != std::string_view::npos;
       open = markup.find('@', done)) {
    const std::size_t close = markup.find('@', open + 1);
    page.append(markup.substr(done, open - done));
    // The marker runs from one '@' to the next. For "a@STYLE@b", open is 1 and close is 7, so the
    // marker is "@STYLE@". Any marker other than STYLE or PRODUCT receives the address.
    const std::string_view marker = markup.substr(open, close + 1 - open);
    if (marker == "@STYLE@") {
      page.append(host_page_style);
    } else if (marker == "@PRODUCT@") {
      page.append(product);
    } else {
      page.append(escaped_address);
    }
    // The search resumes after the closing '@' of the markup, never inside text that was appended.
    done = close + 1;
  }
  page.append(markup.substr(done));
  return page;
}

}  // namespace shell::core
