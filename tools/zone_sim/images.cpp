// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/images.hpp"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <png.h>
#include <qrencode.h>
// After <cstdio>: libjpeg's header needs FILE.
#include <jpeglib.h>

#include "tools/zone_sim/random.hpp"

namespace tessaly::sim {

namespace {

// Paints pictures, avatars and QR codes into an in-memory RGB buffer and encodes such buffers as
// PNG or JPEG strings. Pixels are three bytes each, row after row without padding; drawing code
// works in doubles through this type and only the final store rounds down to bytes. Random choices
// are seeded from the arguments. Both encoders reject a buffer whose size does not fit its
// dimensions and turn library failures, which arrive by longjmp, into runtime_error.
struct Rgb {
  double r, g, b;
};

// t of 0 gives a and 1 gives b; t is not clamped, so values outside that range extrapolate.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Splits 0xRRGGBB into channels: 0x5C6BC0 gives 92, 107, 192.
Rgb hex(unsigned v) {
  return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255)};
}

// Colours are clamped but coordinates are not checked: callers must keep x and y inside the image.
void put(Image& image, int x, int y, Rgb c) {
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
  image.rgb[at] = static_cast<char>(static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0)));
  image.rgb[at + 1] = static_cast<char>(static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0)));
  image.rgb[at + 2] = static_cast<char>(static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0)));
}

// The step through unsigned char matters where char is signed: a stored 0xFF would otherwise read
// as -1.
Rgb get(const Image& image, int x, int y) {
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
  return {double(static_cast<unsigned char>(image.rgb[at])),
          double(static_cast<unsigned char>(image.rgb[at + 1])),
          double(static_cast<unsigned char>(image.rgb[at + 2]))};
}

Image blank(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\xff');
  return image;
}

// libpng hands over its output in pieces; the I/O pointer is the string that encode_png
// registered.
void write_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Given explicitly because libpng's default flush would treat the I/O pointer as a FILE.
void flush_nothing(png_structp) {}

// manager must stay the first member: on_jpeg_error casts libjpeg's pointer to it back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library,
// hence the jump.
[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

std::string encode_jpeg(const Image& image, int quality) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
    throw std::runtime_error("encode_jpeg: bad image size");
  jpeg_compress_struct info{};
  JpegError error;
  // jpeg_std_error fills in all handlers, so error_exit can only be replaced after it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_jpeg_error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Set before the first libjpeg call that can fail, so on_jpeg_error has a valid place to jump
  // to.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw std::runtime_error("encode_jpeg: libjpeg failed");
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output with malloc and leaves it to the caller, which is why it is
  // released with std::free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, which therefore has to be set first; quality then
  // adjusts the tables they install.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const auto stride = static_cast<std::size_t>(image.width) * 3;
  // jpeg_write_scanlines advances next_scanline itself, which ends the loop.
  while (info.next_scanline < info.image_height) {
    auto* row = reinterpret_cast<JSAMPROW>(const_cast<char*>(image.rgb.data() + info.next_scanline * stride));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // size and buffer are final only after jpeg_finish_compress.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Shifts each channel byte separately by -strength to +strength: strength 3 draws below(7), 0 to
// 6, and subtracts 3. Clamping keeps dark and bright bytes from wrapping round.
void add_grain(Image& image, std::uint64_t seed, int strength) {
  Random random(seed ^ 0x6A09E667F3BCC909ull);
  for (char& c : image.rgb) {
    const int v = static_cast<unsigned char>(c) + static_cast<int>(random.below(2 * strength + 1)) - strength;
    c = static_cast<char>(static_cast<unsigned char>(std::clamp(v, 0, 255)));
  }
}

std::string encode_png(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
    throw std::runtime_error("encode_png: bad image size");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw std::runtime_error("encode_png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("encode_png: out of memory");
  }
  std::string out;
  // Created before setjmp, so an error jump does not skip the construction or destruction of a C++
  // object. The rows point straight into image.rgb, which libpng only reads.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(const_cast<char*>(
        image.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3));
  // With no error handlers given at creation, libpng's default one jumps here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("encode_png: libpng failed");
  }
  png_set_write_fn(png, &out, write_to_string, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A low level trades file size for speed; the pixels stay exact.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string qr_code_png(const std::string& text, int scale) {
  // Version 0 lets the library choose the smallest symbol that fits, and the last argument keeps
  // upper and lower case distinct. The text ends at its first NUL.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) throw std::runtime_error("qr_code_png: cannot encode");
  // The QR standard asks for a blank border four modules wide. A 21-module code at scale 4 gives
  // (21 + 8) * 4 = 116 pixels a side.
  const int quiet = 4;
  const int modules = code->width;
  const int size = (modules + 2 * quiet) * scale;
  Image image = blank(size, size);
  // Only the lowest bit of a module byte says dark or light; libqrencode uses the others for its
  // own flags.
  for (int my = 0; my < modules; ++my)
    for (int mx = 0; mx < modules; ++mx)
      if (code->data[my * modules + mx] & 1)
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            put(image, (mx + quiet) * scale + dx, (my + quiet) * scale + dy, {0, 0, 0});
  QRcode_free(code);
  return encode_png(image);
}

std::string avatar_png(const std::string& key, int size) {
  Random random(hash_text(key));
  static const std::vector<unsigned> colours = {0x5C6BC0, 0x26A69A, 0xEF5350, 0xAB47BC, 0xFFA726,
                                                0x42A5F5, 0x66BB6A, 0xEC407A, 0x8D6E63, 0x29B6F6};
  const Rgb fg = hex(random.pick(colours));
  const Rgb bg = mix(fg, {255, 255, 255}, 0.85);
  // Three columns are drawn at random and mirrored, 0 onto 4 and 1 onto 3, which makes the pattern
  // symmetric.
  bool cells[5][5];
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) cells[y][x] = cells[y][4 - x] = random.chance(0.5);
  Image image = blank(size, size);
  // Five cells plus a margin of half a cell on each side make six.
  const double cell = size / 6.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int cx = static_cast<int>((x - cell / 2) / cell), cy = static_cast<int>((y - cell / 2) / cell);
      // The lower bounds are needed because the casts truncate towards zero: at size 60, x = 0
      // gives -0.5 and so column 0, though the grid covers only 5 to 54.
      const bool inside = x >= cell / 2 && y >= cell / 2 && cx < 5 && cy < 5;
      put(image, x, y, inside && cells[cy][cx] ? fg : bg);
    }
  return encode_png(image);
}

// Paints from back to front: sky, sun, then hills over both. The order of the random draws is part
// of the result, so adding or moving one changes the picture for a given seed.
Image landscape(std::uint64_t seed, int width, int height) {
  Random random(seed * 0x2545F4914F6CDD1Dull + 17);
  struct Palette {
    unsigned sky_top, sky_bottom, sun, hill_far, hill_near;
  };
  static const std::vector<Palette> palettes = {
      {0x1E3C72, 0xF7B267, 0xFFF1C1, 0x6D597A, 0x355070},  // dusk
      {0x4FACFE, 0xD6F0FF, 0xFFFFFF, 0x7FB77E, 0x3E7C59},  // clear day
      {0xFF9A8B, 0xFFE3B3, 0xFFF6E0, 0xC08497, 0x7D4E57},  // sunrise
      {0x0F2027, 0x2C5364, 0xE8F1F2, 0x203A43, 0x0B1A20},  // moonlit
      {0xA1C4FD, 0xF6F9D4, 0xFFFDE7, 0x9BC53D, 0x5B8C2A},  // spring
      {0xF6D365, 0xFDA085, 0xFFFFFF, 0xB5838D, 0x6D6875},  // autumn
  };
  const Palette& p = random.pick(palettes);
  const Rgb top = hex(p.sky_top), bottom = hex(p.sky_bottom), sun = hex(p.sun);
  Image image = blank(width, height);
  for (int y = 0; y < height; ++y) {
    // The max avoids dividing by zero in an image one row high.
    const Rgb row = mix(top, bottom, double(y) / std::max(1, height - 1));
    for (int x = 0; x < width; ++x) put(image, x, y, row);
  }
  // The sun (or moon) with a soft glow.
  const double sx = width * (0.15 + 0.7 * random.unit()), sy = height * (0.15 + 0.3 * random.unit());
  const double radius = std::min(width, height) * (0.06 + 0.05 * random.unit());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - sx, y - sy);
      if (d < radius) {
        put(image, x, y, sun);
      } else if (d < radius * 3) {
        // The glow falls from 0.35 at the rim to 0 at three radii. Squared and doubled, the blend
        // weight is 0.245 at the rim and about 0.061 at two radii.
        const double glow = 0.35 * (1 - (d - radius) / (radius * 2));
        put(image, x, y, mix(get(image, x, y), sun, glow * glow * 2));
      }
    }
  // Three ranges of hills, the farther ones paler.
  for (int layer = 0; layer < 3; ++layer) {
    // The base lines lie at 0.55, 0.68 and 0.81 of the height, so each nearer range covers the
    // foot of the one before.
    const double base = height * (0.55 + 0.13 * layer);
    const double a1 = height * (0.05 + 0.06 * random.unit()), a2 = height * 0.03 * random.unit();
    // The factor 2 * pi / width turns a number of waves across the picture into radians per pixel.
    const double f1 = (1.5 + 3 * random.unit()) * 2 * std::numbers::pi / width,
                 f2 = (5 + 8 * random.unit()) * 2 * std::numbers::pi / width;
    const double p1 = 2 * std::numbers::pi * random.unit(), p2 = 2 * std::numbers::pi * random.unit();
    const Rgb colour = mix(hex(p.hill_far), hex(p.hill_near), layer / 2.0);
    // The haze towards the lower sky colour is 0.45, 0.225 and 0 from far to near.
    const Rgb hazed = mix(colour, bottom, 0.45 * (2 - layer) / 2.0);
    for (int x = 0; x < width; ++x) {
      const double ridge = base - a1 * std::sin(f1 * x + p1) - a2 * std::sin(f2 * x + p2);
      // Starts at the top row when a ridge rises above the picture, since put does not check y.
      for (int y = std::max(0, static_cast<int>(ridge)); y < height; ++y) {
        const double depth = (y - ridge) / height;
        // Slopes darken with depth up to 25 percent, reached about 0.42 of the height below the
        // ridge.
        put(image, x, y, mix(hazed, {0, 0, 0}, std::min(0.25, depth * 0.6)));
      }
    }
  }
  return image;
}

std::string picture_png(std::uint64_t seed, int width, int height) {
  return encode_png(landscape(seed, width, height));
}

}  // namespace tessaly::sim
