// What the host's own pages share: the loading page's look, and how their markers are filled in.
#pragma once

#include <string>
#include <string_view>

namespace shell::core {

// The style sheet of every page of the host's own: the loading page's colours, the content
// centred, one light button that shows when it has the keyboard focus (host_page.css).
extern const std::string_view host_page_style;

// `markup` with its markers filled in: @STYLE@ with host_page_style, @PRODUCT@ with
// `product_name` and @ADDRESS@ with `address`, both HTML-escaped. A marker's "@" characters are
// the only ones in `markup`, and nothing filled in is ever read as a marker.
std::string fill_host_page(std::string_view markup, std::string_view product_name,
                           std::string_view address);

}  // namespace shell::core
