// The built icon set: the default window icon is the 32-pixel image, decoded, and every image
// has the form the executable's resources need. The PNGs are decoded here with libpng's
// progressive-free reader, independently of the build tool's simplified API.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "src/generated_data.hpp"

namespace {

// The directory of the built icons, which the build passes in as a compile-time definition.
const std::string icons_dir = ZEV_ICONS_DIR;

// Header fields as libpng reports them. rgba is filled only for 8-bit, non-interlaced RGBA files
// and stays empty otherwise.
struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads the header and, for 8-bit RGBA files, the pixels, without any transformation.
Decoded decode(const std::string& path) {
  Decoded out;
  // The file is closed on every return, including the one after libpng's error jump.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;  // before setjmp: a longjmp must not skip its destructor
  // libpng reports errors by jumping back here. The test then records a failure and returns an
  // empty result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng cannot decode " << path;
    return Decoded{};
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.colour_type, &out.interlace,
               nullptr, nullptr);
  if (out.bit_depth == 8 && out.colour_type == PNG_COLOR_TYPE_RGBA &&
      out.interlace == PNG_INTERLACE_NONE) {
    // Pixels take four bytes each, with rows laid end to end. A 32-pixel image gives 32 × 32 × 4 =
    // 4096 bytes, with one row pointer every 128 bytes.
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y)
      rows[y] = &out.rgba[std::size_t{y} * out.width * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

TEST(DefaultWindowIcon, EqualsTheDecoded32PixelImage) {
  const auto image = decode(icons_dir + "/32x32.png");
  ASSERT_EQ(image.width, app::default_window_icon_size);
  ASSERT_EQ(image.height, app::default_window_icon_size);
  ASSERT_EQ(image.rgba.size(), sizeof app::default_window_icon_rgba);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    // Index i is byte i of the pixels: pixel i / 4, column (i / 4) % 32, row i / 128, channel i %
    // 4. For example, i = 130 is pixel 32, at column 0, row 1, channel 2.
    ASSERT_EQ(int{image.rgba[i]}, int{app::default_window_icon_rgba[i]})
        << "pixel (" << (i / 4) % 32 << ", " << i / 128 << "), channel " << i % 4;
  }
}

TEST(DefaultWindowIcon, IsOpaqueOrNearlySo) {
  // Every fourth byte from index 3 is alpha, and values down to 253 pass.
  for (std::size_t i = 3; i < sizeof app::default_window_icon_rgba; i += 4) {
    EXPECT_GE(app::default_window_icon_rgba[i], 253) << "pixel " << i / 4;
  }
}

struct IconFile {
  const char* name;
  png_uint_32 size;
};

class IconSet : public testing::TestWithParam<IconFile> {};

// Each listed file must be square at its stated size, 8-bit RGBA without interlacing, with no
// alpha below 253.
TEST_P(IconSet, IsSquare8BitRgbaNotInterlacedAndOpaque) {
  const auto [name, size] = GetParam();
  const auto image = decode(icons_dir + "/" + name);
  EXPECT_EQ(image.width, size);
  EXPECT_EQ(image.height, size);
  EXPECT_EQ(image.bit_depth, 8);
  EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(image.interlace, PNG_INTERLACE_NONE);
  // An empty buffer means decode read no pixels, either because the file is in another form or
  // because it failed to decode. The test stops here before the alpha scan.
  ASSERT_FALSE(image.rgba.empty());
  unsigned lowest = 255;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    lowest = std::min<unsigned>(lowest, image.rgba[i]);
  EXPECT_GE(lowest, 253u);
}

INSTANTIATE_TEST_SUITE_P(Files, IconSet,
                         testing::Values(IconFile{"16x16.png", 16}, IconFile{"24x24.png", 24},
                                         IconFile{"32x32.png", 32}, IconFile{"48x48.png", 48},
                                         IconFile{"64x64.png", 64}, IconFile{"256x256.png", 256},
                                         IconFile{"128x128.png", 128},
                                         IconFile{"128x128@2x.png", 256}),
                         [](const testing::TestParamInfo<IconFile>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads an unsigned little-endian value of 1 to 4 bytes starting at at, last byte first: the bytes
// 06 00 give 6. at() throws when reading past the end.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The executable's icon group takes the ICO file's order and entries as they are.
TEST(IconIco, HoldsTheSixPngsWholeInResourceOrder) {
  const auto ico = read_file(icons_dir + "/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // The ICO header holds a reserved 0, then the type, 1 for icons, then the entry count, which
  // must be 6.
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);
  ASSERT_EQ(le(ico, 4, 2), 6u);
  const std::uint32_t order[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    // Directory entries are 16 bytes each and start right after the 6-byte header.
    const std::size_t entry = 6 + 16 * i;
    const auto size = order[i];
    // An ICO width or height byte of 0 stands for 256, which does not fit in a byte.
    EXPECT_EQ(ico.at(entry), size == 256 ? 0 : size);
    EXPECT_EQ(ico.at(entry + 1), size == 256 ? 0 : size);
    EXPECT_EQ(ico.at(entry + 2), 0);  // colour count
    EXPECT_EQ(ico.at(entry + 3), 0);  // reserved
    // Each entry must have one colour plane and 32 bits per pixel.
    EXPECT_EQ(le(ico, entry + 4, 2), 1u);
    EXPECT_EQ(le(ico, entry + 6, 2), 32u);
    const auto png =
        read_file(icons_dir + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png");
    // Each entry's byte count must equal the size of its PNG file, and the bytes at its offset
    // must be that file unchanged.
    const auto bytes = le(ico, entry + 8, 4);
    const auto offset = le(ico, entry + 12, 4);
    ASSERT_EQ(bytes, png.size());
    ASSERT_LE(std::size_t{offset} + bytes, ico.size());
    EXPECT_TRUE(std::equal(png.begin(), png.end(), ico.begin() + offset));
  }
}

}  // namespace
