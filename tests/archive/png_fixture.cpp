// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_fixture.hpp"

#include <stdexcept>
#include <vector>

#include <png.h>

namespace tessaly::archive::testing {

namespace {

// Builds PNG images of QR codes in memory and reads terminal drawings back into modules, so tests
// can compare both with a known matrix. The image makers fill a pixel buffer and pass it to one
// writer, which encodes it with libpng's simplified interface. The parser goes the other way, from
// lines of half-block glyphs to modules, and the quiet zone helper adds the light border that such
// drawings include. Encoding errors throw, while a malformed drawing gives an empty matrix.
std::string write_png(png_image& image, const void* pixels) {
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs. The second call does the writing
  // into a string of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string qr_png(const QrMatrix& matrix, int scale, int margin, PngKind kind) {
  // The margin counts on both sides: 21 modules with margin 4 and scale 3 give (21 + 8) * 3 = 87
  // pixels.
  const int side = (matrix.size + 2 * margin) * scale;
  auto dark = [&](int px, int py) {
    // With scale 3 and margin 4, pixel 12 is module 0 and pixel 11 is module -1, in the margin.
    // The range tests come before matrix.at, so it is never asked for a module outside the code.
    const int x = px / scale - margin;
    const int y = py / scale - margin;
    return x >= 0 && y >= 0 && x < matrix.size && y < matrix.size && matrix.at(x, y);
  };
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  if (kind == PngKind::gray) {
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) pixels[static_cast<std::size_t>(y) * side + x] = dark(x, y) ? 0 : 255;
    return write_png(image, pixels.data());
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side * 4, 0);
  // The buffer starts as zeros and only the fourth byte of each pixel, its alpha, is written.
  // Colour is black everywhere, so the code can be seen in the alpha channel alone.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      pixels[(static_cast<std::size_t>(y) * side + x) * 4 + 3] = dark(x, y) ? 255 : 0;
  return write_png(image, pixels.data());
}

std::string blank_png(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height, 255);
  return write_png(image, pixels.data());
}

QrMatrix parse_drawing(const std::string& drawing, QrStyle style) {
  static const std::string start = "\x1b[30;107m";
  static const std::string reset = "\x1b[0m";
  std::vector<std::vector<std::pair<bool, bool>>> rows;
  std::size_t pos = 0;
  while (pos < drawing.size()) {
    const std::size_t end = drawing.find('\n', pos);
    // Every line must end in a newline, the last one included.
    if (end == std::string::npos) return {};
    std::string line = drawing.substr(pos, end - pos);
    pos = end + 1;
    if (style == QrStyle::coloured) {
      // The length test makes sure that the two escape codes do not overlap, so the subtraction
      // that strips them cannot wrap around.
      if (line.rfind(start, 0) != 0 || line.size() < start.size() + reset.size() ||
          line.compare(line.size() - reset.size(), reset.size(), reset) != 0) {
        return {};
      }
      line = line.substr(start.size(), line.size() - start.size() - reset.size());
    }
    std::vector<std::pair<bool, bool>> cells;  // (top, bottom) glyph halves drawn
    // The index counts bytes and the cells count columns: a space is one byte, each block glyph
    // three in UTF-8.
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        cells.emplace_back(false, false);
        i += 1;
      } else if (line.compare(i, 3, "\u2588") == 0) {
        cells.emplace_back(true, true);
        i += 3;
      } else if (line.compare(i, 3, "\u2580") == 0) {
        cells.emplace_back(true, false);
        i += 3;
      } else if (line.compare(i, 3, "\u2584") == 0) {
        cells.emplace_back(false, true);
        i += 3;
      } else {
        return {};
      }
    }
    rows.push_back(std::move(cells));
  }
  if (rows.empty()) return {};
  const int side = static_cast<int>(rows.front().size());
  // One text line holds two module rows, rounded up, so a side of 29 needs 15 lines. Together with
  // the width check below this accepts only squares.
  if (static_cast<int>(rows.size()) != (side + 1) / 2) return {};
  QrMatrix matrix;
  matrix.size = side;
  matrix.dark.assign(static_cast<std::size_t>(side) * side, false);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (static_cast<int>(rows[r].size()) != side) return {};
    for (int x = 0; x < side; ++x) {
      auto [top, bottom] = rows[r][x];
      // With side 29 the last line is r = 14, and its lower half would be row 29, which does not
      // exist.
      const bool has_bottom_row = 2 * r + 1 < side;
      if (!has_bottom_row && bottom) return {};  // nothing may be drawn below the code
      // The inversion must follow the check above, which concerns the halves drawn and not the
      // modules they stand for.
      if (style == QrStyle::plain) {
        top = !top;  // plain drawings mark the light modules
        bottom = !bottom;
      }
      matrix.dark[static_cast<std::size_t>(2 * r) * side + x] = top;
      if (has_bottom_row) matrix.dark[static_cast<std::size_t>(2 * r + 1) * side + x] = bottom;
    }
  }
  return matrix;
}

QrMatrix with_quiet_zone(const QrMatrix& matrix, int quiet_zone) {
  QrMatrix out;
  out.size = matrix.size + 2 * quiet_zone;
  out.dark.assign(static_cast<std::size_t>(out.size) * out.size, false);
  for (int y = 0; y < matrix.size; ++y)
    for (int x = 0; x < matrix.size; ++x)
      out.dark[static_cast<std::size_t>(y + quiet_zone) * out.size + x + quiet_zone] = matrix.at(x, y);
  return out;
}

}  // namespace tessaly::archive::testing
