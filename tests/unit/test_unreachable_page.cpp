// The host's page for a web application that cannot be reached, and which failures get it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/core/offline/unreachable_page.hpp"

namespace {

using shell::core::escape_html;
using shell::core::shows_unreachable_page;
using shell::core::unreachable_page;

constexpr std::string_view app_url = "http://localhost:8000/app/chat/";

TEST(UnreachablePage, OnlyNavigationsToTheWebApplicationsOriginGetIt) {
  struct Case {
    std::string_view app;
    std::string_view url;
    bool shown;
  };
  const Case cases[] = {
      {app_url, "http://localhost:8000/app/chat/", true},
      {app_url, "http://localhost:8000/app/chat/room/7?x=1#top", true},  // inside the application
      {app_url, "http://localhost:8000", true},
      {app_url, "http://LOCALHOST:8000/other/", true},
      {"https://Chat.Example.com:443/app/", "https://chat.example.com/app/chat/", true},
      {"http://chat.example.com/app/", "http://chat.example.com:80/", true},
      {"https://chat.example.com/app/", "https://chat.example.com:8443/app/", false},
      {app_url, "https://localhost:8000/app/chat/", false},
      {app_url, "http://localhost:8001/app/chat/", false},
      {app_url, "http://localhost/app/chat/", false},
      {app_url, "http://localhost:8000.example.com/app/chat/", false},
      {app_url, "http://localhost:8000@example.com/app/chat/", false},  // the host is example.com
      {app_url, "https://example.com/", false},
      {app_url, "zevurir://localhost/", false},  // the asset origins
      {app_url, "http://zevurir.localhost/", false},
      {app_url, "about:blank", false},
      {app_url, "", false},
      {"", "http://localhost:8000/app/chat/", false},  // a build without an address
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shows_unreachable_page(c.app, c.url), c.shown) << c.app << " / " << c.url;
  }
}

TEST(UnreachablePage, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(escape_html(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(escape_html("http://localhost:8000/app/chat/?a=1;b=2"),
            "http://localhost:8000/app/chat/?a=1;b=2");
  EXPECT_EQ(escape_html("caf\xc3\xa9 \xe2\x80\xa8"), "caf\xc3\xa9 \xe2\x80\xa8");
  EXPECT_EQ(escape_html(""), "");
}

// The text between `open` and the next "<" in `page`.
std::string text_after(const std::string& page, std::string_view open) {
  const std::size_t start = page.find(open);
  if (start == std::string::npos) return "(missing " + std::string(open) + ")";
  const std::size_t from = start + open.size();
  return page.substr(from, page.find('<', from) - from);
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

TEST(UnreachablePage, SaysWhatHappenedInTheLoadingPagesLook) {
  const std::string page = unreachable_page("Zevurir OD", app_url);

  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("html,body{height:100%;margin:0;background:#111;color:#f2ede3;"
                      "font-family:system-ui,sans-serif;display:flex;align-items:center;"
                      "justify-content:center}"),
            std::string::npos);
  EXPECT_EQ(text_after(page, "<title>"), "Zevurir OD cannot reach its server");
  EXPECT_EQ(text_after(page, "<h1>"), "Zevurir OD cannot reach its server");
  EXPECT_EQ(text_after(page, "<span id=\"address\">"), app_url);
  EXPECT_NE(page.find(R"(<button id="retry" type="button" autofocus>Retry</button>)"),
            std::string::npos);
  // It goes back with replace() and needs no bridge; it never writes the address into a script.
  EXPECT_NE(page.find("location.replace(address)"), std::string::npos);
  EXPECT_NE(page.find("addEventListener(\"online\""), std::string::npos);
  EXPECT_EQ(page.find("__zevurir_ipc"), std::string::npos);
  EXPECT_EQ(page.find("@"), std::string::npos);  // every marker filled in
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, app_url), 1u);
  for (const char c : page) {
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "non-ASCII byte " << int(c);
  }
}

TEST(UnreachablePage, HostileAddressesAndNamesStayText) {
  const std::string_view addresses[] = {
      "http://localhost:8000/</span><script>alert(1)</script>",
      "http://localhost:8000/\"><img src=x onerror=alert(1)>",
      "http://localhost:8000/'onfocus='alert(1)",
      "http://localhost:8000/</script><!--<script>",
      "http://localhost:8000/&lt;&#x3c;&amp;",
      "http://localhost:8000/@ADDRESS@@PRODUCT@",
      "http://localhost:8000/\xe2\x80\xa8\xe2\x80\xa9\\u0022\\",
  };
  for (const std::string_view address : addresses) {
    const std::string page = unreachable_page("Zevurir OD", address);
    EXPECT_EQ(text_after(page, "<span id=\"address\">"), escape_html(address)) << address;
    EXPECT_EQ(count(page, "<script"), 1u) << address;
    EXPECT_EQ(count(page, "</script>"), 1u) << address;
    EXPECT_EQ(count(page, "<img"), 0u) << address;
    EXPECT_EQ(count(page, "<span"), 1u) << address;
    EXPECT_EQ(text_after(page, "<h1>"), "Zevurir OD cannot reach its server") << address;
  }

  const std::string page = unreachable_page("<b>A & \"B\"</b>", app_url);
  EXPECT_EQ(text_after(page, "<title>"),
            "&lt;b&gt;A &amp; &quot;B&quot;&lt;/b&gt; cannot reach its server");
  EXPECT_EQ(count(page, "<b>"), 0u);
}

}  // namespace
