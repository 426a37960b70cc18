// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The login QR code in a terminal: the service's PNG is decoded (libpng), its
// content read back (ZXing), encoded again (libqrencode) and drawn with
// Unicode half blocks, two module rows per text line, inside a quiet zone.
//
// Two drawing styles:
// - coloured (for a terminal): every cell sets black foreground on bright
//   white background, so dark modules are drawn dark and light modules light
//   whatever the terminal's own colours are; each line ends with a reset so
//   the background never bleeds past the code. Works on dark and light themes.
// - plain (no escape codes, e.g. stderr redirected to a file): the glyphs mark
//   the LIGHT modules, so that on the usual light-on-dark terminal the code
//   appears with its proper polarity; on a light theme it appears inverted,
//   which most phone scanners read too. qr.png is always saved beside.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::archive {

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, 0 = black, 255 = white
};

// Decodes PNG bytes of any colour type into 8-bit grey, compositing any
// transparency onto white. Returns nothing (and sets `error`) when the bytes
// are not a readable PNG.
std::optional<GrayImage> decode_png(const std::string& bytes, std::string* error = nullptr);

// The content of the QR code found in the image (raw bytes), or nothing.
std::optional<std::string> read_qr_content(const GrayImage& image);

// A square QR symbol: size x size modules, true = dark.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Encodes `content` as 8-bit data at error correction level M, smallest version.
// Throws std::runtime_error when the content does not fit in a QR code.
QrMatrix encode_qr(const std::string& content);

enum class QrStyle { coloured, plain };

// Modules of light margin drawn around the symbol (the QR standard asks for 4).
inline constexpr int kQuietZone = 4;

// The drawing, one text line per two module rows, each line ending in "\n".
std::string render_qr(const QrMatrix& matrix, QrStyle style, int quiet_zone = kQuietZone);

// decode_png -> read_qr_content -> encode_qr -> render_qr. Returns nothing
// (with the reason in `error`) when any step fails.
std::optional<std::string> render_qr_png(const std::string& png_bytes, QrStyle style,
                                         std::string* error = nullptr);

}  // namespace tessaly::archive
