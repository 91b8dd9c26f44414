// Request resolution against a small table: no crash, and every answer is either one entry of
// the table (re-encoded when its key ends in ".html") or the 500 answer for the requested name.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/core/assets/asset_protocol.hpp"

namespace {

using shell::core::AssetEntry;
using shell::core::AssetProtocol;
using shell::core::EmbeddedAssets;

// Quality 5 with the default window; the buffer gets the encoder's bound plus 16 bytes and is then
// cut to the size the encoder wrote.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::map<std::string, std::string> files;  // key -> contents, in key order
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  EmbeddedAssets assets;

  Table(std::map<std::string, std::string> contents, const std::string& damaged)
      : files(std::move(contents)) {
    // Reserving up front means push_back never moves earlier streams while entries are built from
    // streams.back().
    streams.reserve(files.size());
    for (const auto& [key, text] : files) {
      streams.push_back(compress(text));
      // The named key's stream is cut to half its length, so that entry holds a truncated stream.
      if (key == damaged) streams.back().resize(streams.back().size() / 2);
      entries.push_back({key, streams.back()});
    }
    assets.entries = entries;
  }
};

// The PNG bytes are built with an explicit length of 12 because the literal holds NUL bytes, where
// a plain const char* constructor would stop.
const std::map<std::string, std::string> site = {
    {"/index.html", "<!doctype html>\n<title>loading</title>\n"},
    {"/about.html", "<p>caf\xe9</p>\n"},
    {"/guide/index.html", "<html>guide</html>\n"},
    {"/docs/guide/intro.txt", "intro\n"},
    {"/logo.svg", "<svg/>"},
    {"/pixel.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12)},
    {"/caf\xef\xbf\xbd.txt", "replacement\n"},
    {"/broken.html", "<p>damaged</p>\n"},
};

void check(const EmbeddedAssets& assets, const Table& table, std::string_view url) {
  const AssetProtocol protocol(assets, "zevurir://localhost");
  const auto answer = protocol.answer(url);
  const auto& response = answer.response;
  const auto* name = reinterpret_cast<const std::uint8_t*>(answer.requested_name.data());
  // A name that utf8_lossy would change means invalid UTF-8 reached requested_name.
  if (shell::core::utf8_lossy({name, answer.requested_name.size()}) != answer.requested_name) {
    std::abort();  // the requested name is always valid UTF-8
  }
  const std::string body(response.body.begin(), response.body.end());
  if (response.status == 500) {
    if (!answer.answering_key.empty() || body != "asset not found: " + answer.requested_name) {
      std::abort();
    }
    return;
  }
  const auto it = table.files.find(answer.answering_key);
  if (response.status != 200 || it == table.files.end()) std::abort();
  std::string expected = it->second;
  // For .html keys the body is compared with the source after utf8_lossy, so the lone byte 0xE9 in
  // /about.html is expected in its lossy form, not raw.
  if (answer.answering_key.ends_with(".html")) {
    expected = shell::core::utf8_lossy(
        {reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()});
  }
  if (body != expected || response.headers.size() != 2) std::abort();
}

}  // namespace

// Both tables are built once: full has /broken.html truncated, no_index has /index.html truncated.
// Bit 0 of the first byte picks the table and bit 1 whether the rest is appended to the origin;
// for example 0x03 gives full and origin + rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table full(site, "/broken.html");
  static const Table no_index(site, "/index.html");
  // An empty input has no selector byte.
  if (size == 0) return 0;
  const Table& table = (data[0] & 1) != 0 ? full : no_index;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Half of the inputs are paths behind the origin, the others whole addresses.
  if ((data[0] & 2) != 0) {
    check(table.assets, table, "zevurir://localhost" + std::string(rest));
  } else {
    check(table.assets, table, rest);
  }
  return 0;
}
