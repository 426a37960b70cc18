// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/terminal_qr.hpp"

#include <memory>
#include <stdexcept>

#include <png.h>
#include <qrencode.h>
// Opt in to the UTF-8 text API of ZXing 1.4 (silences its transition notice).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace tessaly::archive {

namespace {

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

std::optional<GrayImage> decode_png(const std::string& bytes, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    set_error(error, std::string("not a readable PNG image: ") + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  // A QR image is a few hundred pixels wide; refuse absurd sizes rather than
  // allocating gigabytes for a hostile header.
  constexpr png_uint_32 kMaxSide = 8192;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    set_error(error, "PNG image has an unsupported size");
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_GRAY;
  GrayImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.assign(PNG_IMAGE_SIZE(image), 255);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
    set_error(error, std::string("PNG image could not be decoded: ") + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> read_qr_content(const GrayImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height) {
    return std::nullopt;
  }
  const ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) {
    // Service images are clean, axis-aligned symbols; the pure-symbol reader
    // copes with ones too small for the detector.
    hints.setIsPure(true);
    result = ZXing::ReadBarcode(view, hints);
  }
  if (!result.isValid()) return std::nullopt;
  const auto& raw = result.bytes();
  return std::string(raw.begin(), raw.end());
}

QrMatrix encode_qr(const std::string& content) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(content.size()),
                        reinterpret_cast<const unsigned char*>(content.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) throw std::runtime_error("the QR content cannot be encoded again");
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

std::string render_qr(const QrMatrix& matrix, QrStyle style, int quiet_zone) {
  const int side = matrix.size + 2 * quiet_zone;
  auto dark = [&](int x, int y) {
    x -= quiet_zone;
    y -= quiet_zone;
    if (x < 0 || y < 0 || x >= matrix.size || y >= matrix.size) return false;
    return matrix.at(x, y);
  };
  // Black foreground on bright white background for the coloured style.
  static constexpr const char* kStart = "\x1b[30;107m";
  static constexpr const char* kReset = "\x1b[0m";
  std::string out;
  for (int y = 0; y < side; y += 2) {
    if (style == QrStyle::coloured) out += kStart;
    for (int x = 0; x < side; ++x) {
      // Below the last row (odd height) counts as light quiet zone.
      bool top = dark(x, y);
      bool bottom = y + 1 < side && dark(x, y + 1);
      if (style == QrStyle::plain) {
        // The glyph draws in the terminal's foreground: mark the light modules.
        top = !top;
        bottom = y + 1 < side ? !bottom : false;
      }
      if (top && bottom) {
        out += "\u2588";  // █
      } else if (top) {
        out += "\u2580";  // ▀
      } else if (bottom) {
        out += "\u2584";  // ▄
      } else {
        out += ' ';
      }
    }
    if (style == QrStyle::coloured) out += kReset;
    out += '\n';
  }
  return out;
}

std::optional<std::string> render_qr_png(const std::string& png_bytes, QrStyle style, std::string* error) {
  const auto image = decode_png(png_bytes, error);
  if (!image) return std::nullopt;
  const auto content = read_qr_content(*image);
  if (!content) {
    set_error(error, "no QR code found in the image");
    return std::nullopt;
  }
  try {
    return render_qr(encode_qr(*content), style);
  } catch (const std::exception& e) {
    set_error(error, e.what());
    return std::nullopt;
  }
}

}  // namespace tessaly::archive
