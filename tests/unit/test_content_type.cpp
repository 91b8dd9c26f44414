/*
 * Tests three ways of picking a MIME type for an asset: sniff_content_type from a body's leading
 * bytes, content_type_for_suffix from the end of a name, and asset_content_type combining the two.
 * The bytes helper views a string's characters as unsigned bytes. With the sv suffix, literals
 * keep embedded NULs, so binary bodies can be written inline.
 */
#include "shell/core/assets/content_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using namespace std::string_view_literals;

// Sniffing returns nullopt when it cannot place the data: a NUL or control bytes with no known
// signature, or a form type without its container. Markup needs a whole recognised tag, so '<pre>'
// and an unclosed '<html' fall back to text/plain. Empty input and text with tabs, line breaks, a
// form feed or an escape character also give text/plain.
TEST(ContentType, SniffsSignatures) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
      {"GIF89a\x01\0"sv, "image/gif"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, "image/jpeg"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "sv, "audio/wav"},
      {"XXXX\x24\0\0\0WEBPVP8 "sv, std::nullopt},  // form type without the RIFF container
      {"\0\0\x01\0\x01\0\x20\x20"sv, "image/vnd.microsoft.icon"},
      {"%PDF-1.7\n"sv, "application/pdf"},
      {"PK\x03\x04\x14\0"sv, "application/zip"},
      {"\x1f\x8b\x08\0"sv, "application/gzip"},
      {"\0asm\x01\0\0\0"sv, "application/wasm"},
      {"\0\0\0\x20"
       "ftypisom"sv,
       "video/mp4"},
      {"wOF2\0\x01\0\0"sv, "font/woff2"},
      {"wOFF\0\x01\0\0"sv, "font/woff"},
      // Markup: case-insensitive, after white space and a byte order mark, and only whole tags.
      {"<!doctype html>\n<html>"sv, "text/html"},
      {"\xef\xbb\xbf \n\t<!DOCTYPE HTML>"sv, "text/html"},
      {"<HTML lang=en>"sv, "text/html"},
      {"<head>"sv, "text/html"},
      {"<script>var x;</script>"sv, "text/html"},
      {"<p>text</p>"sv, "text/html"},
      {"<!-- comment -->"sv, "text/html"},
      {"<pre>not a page</pre>"sv, "text/plain"},
      {"<html"sv, "text/plain"},  // cut before the tag ends
      {"<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, "image/svg+xml"},
      // Text and unknown binary data.
      {"body { color: red }\n"sv, "text/plain"},
      {"caf\xc3\xa9\t\r\n\x0c\x1b"sv, "text/plain"},
      {""sv, "text/plain"},
      {"ab\0cd"sv, std::nullopt},
      {"\x01\x02\x03"sv, std::nullopt},
  };
  for (const auto& [body, type] : cases) {
    EXPECT_EQ(shell::core::sniff_content_type(bytes(body)), type) << std::string(body);
  }
}

// Suffixes are matched case-sensitively against a fixed list, so '.JS' and '.png' fall through to
// text/html. Only the last suffix counts, so 'archive.tar.txt' is plain text. A name that is
// exactly 'txt' also gives plain text, while a dotted folder followed by a file name gets
// text/html.
TEST(ContentType, TypesBySuffixOfTheName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"img/logo.svg", "image/svg+xml"},
      {"notes.txt", "text/plain"},
      {"archive.tar.txt", "text/plain"},
      {"a.JS", "text/html"},
      {"txt", "text/plain"},
      {"app/chat", "text/html"},
      {"a.png", "text/html"},
      {"dir.css/file", "text/html"},
  };
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(shell::core::content_type_for_suffix(name), type) << name;
  }
}

// An .svg name wins over the body. Otherwise a sniffed type wins over the suffix, except that a
// sniffed text/plain defers to it: 'page.txt' holding markup is HTML, while 'style.css' holding
// 'a{}' is CSS. Plain words with no suffix end as text/html, and unplaceable bytes in a .bin file
// take the suffix's octet-stream.
TEST(ContentType, SvgNameFirstThenSignatureUnlessPlainTextThenSuffix) {
  const std::string_view page = "<!doctype html>\n<title>x</title>\n";
  const std::string_view png = "\x89PNG\r\n\x1a\n"sv;
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"missing.svg", page, "image/svg+xml"},
      {"app/chat", page, "text/html"},
      {"page.txt", page, "text/html"},
      {"picture.css", png, "image/png"},
      {"style.css", "a{}", "text/css"},
      {"data.json", "{}", "application/json"},
      {"noext", "plain words", "text/html"},
      {"blob.bin", "\x01\x02"sv, "application/octet-stream"},
  };
  for (const auto& [name, body, type] : cases) {
    EXPECT_EQ(shell::core::asset_content_type(name, bytes(body)), type) << name;
  }
}

}  // namespace
