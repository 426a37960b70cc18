// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Images the simulator serves: the QR code, avatars and feed pictures, all
// generated (deterministically) and encoded as PNG or JPEG (JFIF, without
// any EXIF block).
#include <cstdint>
#include <string>

namespace tessaly::sim {

// An 8-bit RGB image.
struct Image {
  int width = 0;
  int height = 0;
  std::string rgb;  // width * height * 3 bytes, row by row
};

// Encodes as PNG; throws std::runtime_error on failure.
std::string encode_png(const Image& image);

// A real, scannable QR code of `text` (black modules on white, a quiet zone
// of four modules, `scale` pixels per module), as PNG.
std::string qr_code_png(const std::string& text, int scale = 3);

// A 5 x 5 mirrored pattern in a colour derived from `key`, `size` pixels
// square, as PNG.
std::string avatar_png(const std::string& key, int size = 100);

// Encodes as baseline JPEG; throws std::runtime_error on failure.
std::string encode_jpeg(const Image& image, int quality = 90);

// A small landscape (sky, sun, hills) chosen by `seed`.
Image landscape(std::uint64_t seed, int width, int height);
std::string picture_png(std::uint64_t seed, int width, int height);

// Film grain of +-strength per channel: photographs' bulk in the encoders.
void add_grain(Image& image, std::uint64_t seed, int strength);

}  // namespace tessaly::sim
