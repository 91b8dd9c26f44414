// What the host's own pages share: the loading page's look, and how their markers are filled in.
#pragma once

#include <string>
#include <string_view>

namespace shell::core {

// The style sheet of every page of the host's own: the loading page's colours, the content
// centred, one light button that shows when it has the keyboard focus.
inline constexpr std::string_view host_page_style =
    "html,body{height:100%;margin:0;background:#111;color:#f2ede3;font-family:system-ui,sans-serif;"
    "display:flex;align-items:center;justify-content:center}\n"
    "main{max-width:40em;padding:1em;text-align:center}\n"
    "h1{font-size:1.4em;font-weight:600;margin:0 0 1em}\n"
    "button{font:inherit;color:#111;background:#f2ede3;border:0;border-radius:.3em;"
    "padding:.5em 1.6em;margin-top:.5em;cursor:pointer}\n"
    "button:focus-visible{outline:2px solid #f2ede3;outline-offset:3px}";

// `markup` with its markers filled in: @STYLE@ with host_page_style, @PRODUCT@ with
// `product_name` and @ADDRESS@ with `address`, both HTML-escaped. A marker's "@" characters are
// the only ones in `markup`, and nothing filled in is ever read as a marker.
std::string fill_host_page(std::string_view markup, std::string_view product_name,
                           std::string_view address);

}  // namespace shell::core
