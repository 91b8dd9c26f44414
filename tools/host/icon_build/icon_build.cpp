// Build-time icon tool. It turns the renderer's PNGs into the icon set's canonical form and
// packs them for the executable and the program:
//
//   icon_build png <in.png> <size> <out.png>    re-encode as 8-bit RGBA, not interlaced
//   icon_build rgba-cpp <in.png> <out.cpp>      the default window icon as a C++ array
//   icon_build rgba-set-cpp <out.cpp> <in.png>...
//                                               every size for the Linux twin's window, as
//                                               app::window_icon_set()
//   icon_build ico <out.ico> <in.png>...        an ICO file holding the PNGs whole, in order
//   icon_build wizard-bmp <in.png> <height> <top> <out.bmp>
//                                               the installer's wizard picture (below)
//
// Every output is written to a temporary file first and replaces the old one only when its
// bytes differ, so an unchanged icon rebuilds nothing.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every pixel of the icon set is opaque or nearly so; a lower alpha means the logo source
// has lost its full-bleed background.
constexpr unsigned min_alpha = 253;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "icon_build: %s\n", message.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_different(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    const auto old = read_file(path);
    if (old.size() == bytes.size() && std::equal(old.begin(), old.end(), bytes.begin())) return;
  }
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) fail("cannot replace " + path.string() + ": " + ec.message());
}

Image decode_png(const std::filesystem::path& path) {
  const auto bytes = read_file(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    fail(path.string() + ": " + image.message);
  }
  // An 8-bit non-linear RGBA target keeps the file's sRGB values untouched.
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    fail(path.string() + ": " + image.message);
  }
  return out;
}

void check_icon(const Image& image, std::uint32_t size, const std::filesystem::path& path) {
  if (image.width != size || image.height != size) {
    fail(path.string() + ": expected " + std::to_string(size) + "x" + std::to_string(size) +
         ", got " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] < min_alpha) {
      const auto pixel = i / 4;
      fail(path.string() + ": pixel (" + std::to_string(pixel % size) + ", " +
           std::to_string(pixel / size) + ") has alpha " + std::to_string(image.rgba[i]) +
           ", below " + std::to_string(min_alpha));
    }
  }
}

std::vector<std::uint8_t> encode_png(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;  // colour type 6, 8 bits a channel; the writer never interlaces
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    fail(std::string("cannot size PNG: ") + png.message);
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    fail(std::string("cannot encode PNG: ") + png.message);
  }
  bytes.resize(size);
  return bytes;
}

std::uint32_t parse_size(std::string_view text, std::uint32_t most = 256, std::uint32_t least = 1) {
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > 4096) fail("bad size '" + std::string(text) + "'");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (text.empty() || value < least || value > most) fail("bad size '" + std::string(text) + "'");
  return value;
}

int cmd_png(const std::filesystem::path& in, std::string_view size_text,
            const std::filesystem::path& out) {
  const auto size = parse_size(size_text);
  const auto image = decode_png(in);
  check_icon(image, size, in);
  write_if_different(out, encode_png(image));
  return 0;
}

int cmd_rgba_cpp(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto image = decode_png(in);
  check_icon(image, 32, in);
  std::ostringstream text;
  text << "// Generated by icon_build from " << in.filename().string() << "; do not edit.\n"
       << "#include \"src/generated_data.hpp\"\n\n"
       << "namespace app {\n\n"
       << "const std::uint8_t default_window_icon_rgba[4096] = {";
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    text << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(image.rgba[i]) << ',';
  }
  text << "\n};\n\n}  // namespace app\n";
  const auto s = text.str();
  write_if_different(out, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  return 0;
}

// The pixels go in as string literals, which the compiler reads many times faster than lists
// of numbers; each array is one byte longer for the literal's closing zero, which no icon holds.
int cmd_rgba_set_cpp(const std::filesystem::path& out, std::span<char*> inputs) {
  if (inputs.empty()) fail("rgba-set-cpp: no input images");
  static constexpr char hex[] = "0123456789abcdef";
  std::ostringstream text;
  text << "// Generated by icon_build from the icon set; do not edit.\n"
       << "#include \"shell/core/app/context.hpp\"\n"
       << "#include \"src/generated_data.hpp\"\n\n"
       << "namespace app {\nnamespace {\n";
  std::ostringstream table;
  for (const char* in : inputs) {
    const auto image = decode_png(in);
    check_icon(image, image.width, in);
    const auto size = std::to_string(image.width);
    const auto bytes = std::to_string(image.rgba.size());
    text << "\nconst std::uint8_t icon_" << size << '[' << bytes << " + 1] =";
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
      if (i % 32 == 0) text << (i == 0 ? "" : "\"") << "\n    \"";
      text << "\\x" << hex[image.rgba[i] >> 4] << hex[image.rgba[i] & 0xf];
    }
    text << "\";\n";
    table << "    shell::core::Icon{.rgba = std::span(icon_" << size << ", " << bytes
          << "), .width = " << size << ", .height = " << size << "},\n";
  }
  text << "\nconst shell::core::Icon icons[] = {\n"
       << table.str() << "};\n\n}  // namespace\n\n"
       << "std::span<const shell::core::Icon> window_icon_set() {\n  return icons;\n}\n\n"
       << "}  // namespace app\n";
  const auto s = text.str();
  write_if_different(out, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  return 0;
}

// IHDR width of an already-canonical PNG, read from its header without decoding.
std::uint32_t png_width(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 33 || !std::equal(std::begin(signature), std::end(signature), bytes.begin()) ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + 12, 4) != "IHDR") {
    fail(path.string() + ": not a PNG file");
  }
  return std::uint32_t{bytes[16]} << 24 | std::uint32_t{bytes[17]} << 16 |
         std::uint32_t{bytes[18]} << 8 | std::uint32_t{bytes[19]};
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// ICO layout: a 6-byte directory (reserved 0, type 1, count), 16-byte entries, then each
// image whole. A width or height of 256 is stored as 0. PNG entries still name 1 plane and
// 32 bits a pixel, which the resource compiler copies into the icon group.
int cmd_ico(const std::filesystem::path& out, std::span<char*> inputs) {
  if (inputs.empty()) fail("ico: no input images");
  std::vector<std::vector<std::uint8_t>> images;
  for (const char* in : inputs) images.push_back(read_file(in));
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<std::uint32_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto width = png_width(images[i], inputs[i]);
    if (width == 0 || width > 256) fail(std::string(inputs[i]) + ": no icon size");
    const auto dim = static_cast<std::uint8_t>(width == 256 ? 0 : width);
    ico.push_back(dim);  // width
    ico.push_back(dim);  // height
    ico.push_back(0);    // colour count
    ico.push_back(0);    // reserved
    put16(ico, 1);       // planes
    put16(ico, 32);      // bits a pixel
    put32(ico, static_cast<std::uint32_t>(images[i].size()));
    put32(ico, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  write_if_different(out, ico);
  return 0;
}

// The installer's wizard picture: the icon, as wide as the picture, `top` pixels from its top.
// The icon's ground is a vertical gradient that fills it to the edges, so its first row carried
// up and its last row carried down continue the ground without a seam. Written as a 24-bit
// bottom-up BMP, the one form the installer's pages take; the icon's pixels are opaque enough
// (check_icon) that dropping alpha changes nothing one can see.
int cmd_wizard_bmp(const std::filesystem::path& in, std::string_view height_text,
                   std::string_view top_text, const std::filesystem::path& out) {
  const auto image = decode_png(in);
  const auto width = image.width;
  check_icon(image, width, in);
  const auto height = parse_size(height_text, 1024);
  const auto top = parse_size(top_text, 1024, 0);
  if (top + width > height) fail("wizard-bmp: the icon does not fit the picture's height");

  const std::uint32_t row_bytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixel_bytes = row_bytes * height;
  std::vector<std::uint8_t> bmp;
  // BITMAPFILEHEADER, then BITMAPINFOHEADER: 24 bits a pixel, no compression, 2835 pixels a
  // metre (72 per inch).
  bmp.push_back('B');
  bmp.push_back('M');
  put32(bmp, 14 + 40 + pixel_bytes);
  put32(bmp, 0);
  put32(bmp, 14 + 40);
  put32(bmp, 40);
  put32(bmp, width);
  put32(bmp, height);
  put16(bmp, 1);
  put16(bmp, 24);
  put32(bmp, 0);
  put32(bmp, pixel_bytes);
  put32(bmp, 2835);
  put32(bmp, 2835);
  put32(bmp, 0);
  put32(bmp, 0);
  for (std::uint32_t row = height; row-- > 0;) {  // bottom-up
    const auto source = std::clamp(row, top, top + width - 1) - top;
    const auto* pixel = image.rgba.data() + std::size_t{source} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
      bmp.push_back(pixel[2]);  // blue, green, red
      bmp.push_back(pixel[1]);
      bmp.push_back(pixel[0]);
    }
    bmp.resize(bmp.size() + (row_bytes - width * 3), 0);
  }
  write_if_different(out, bmp);
  return 0;
}

int usage() {
  std::fputs(
      "usage: icon_build png <in.png> <size> <out.png>\n"
      "       icon_build rgba-cpp <in.png> <out.cpp>\n"
      "       icon_build rgba-set-cpp <out.cpp> <in.png>...\n"
      "       icon_build ico <out.ico> <in.png>...\n"
      "       icon_build wizard-bmp <in.png> <height> <top> <out.bmp>\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 2) return usage();
  const std::string_view command = args[1];
  if (command == "png" && args.size() == 5) return cmd_png(args[2], args[3], args[4]);
  if (command == "rgba-cpp" && args.size() == 4) return cmd_rgba_cpp(args[2], args[3]);
  if (command == "ico" && args.size() >= 4) return cmd_ico(args[2], args.subspan(3));
  if (command == "rgba-set-cpp" && args.size() >= 4) {
    return cmd_rgba_set_cpp(args[2], args.subspan(3));
  }
  if (command == "wizard-bmp" && args.size() == 6) {
    return cmd_wizard_bmp(args[2], args[3], args[4], args[5]);
  }
  return usage();
}
