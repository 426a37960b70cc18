// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/terminal_qr.hpp"

#include <gtest/gtest.h>

#include "png_fixture.hpp"

namespace tessaly::archive {
namespace {

using testing::blank_png;
using testing::parse_drawing;
using testing::PngKind;
using testing::qr_png;
using testing::with_quiet_zone;

// Takes one login link through QR encoding and back. A matrix from encode_qr is painted as a PNG
// and decoded, or rendered as terminal text and parsed again by the fixture helpers, and the
// result is compared with the starting content or modules. The drawing tests expect a light border
// of kQuietZone modules around the symbol, so they compare against a padded matrix. The last tests
// cover input that cannot give a symbol: unusable image bytes and over-long content.
const std::string kLoginUrl = "https://txz.qq.com/p?k=T2Yb*Xk1NQw-9hR2aEJbzLqC7&f=549000912";

TEST(TerminalQr, ReadsContentBackFromServicePng) {
  struct Case {
    const char* name;
    int scale;
    int margin;
    PngKind kind;
  };
  // The service draws 3 pixels per module; also a tight margin, a large scale
  // and a transparent background, which must be read as white.
  const Case cases[] = {{"service size", 3, 4, PngKind::gray},
                        {"one pixel margin", 3, 1, PngKind::gray},
                        {"large", 8, 4, PngKind::gray},
                        {"transparent light modules", 3, 4, PngKind::rgba_transparent_light}};
  const QrMatrix original = encode_qr(kLoginUrl);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The width counts the margin on both sides: a 37-module symbol at scale 3 with margin 4 would
    // be (37 + 8) * 3 = 135 pixels wide.
    const auto image = decode_png(qr_png(original, c.scale, c.margin, c.kind));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, (original.size + 2 * c.margin) * c.scale);
    const auto content = read_qr_content(*image);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, kLoginUrl);
  }
}

TEST(TerminalQr, ColouredDrawingHasTheModulesAndAQuietZone) {
  const QrMatrix matrix = encode_qr(kLoginUrl);
  const std::string drawing = render_qr(matrix, QrStyle::coloured);
  const QrMatrix drawn = parse_drawing(drawing, QrStyle::coloured);
  // The size is asserted first, so a wrong border stops the test before the module data is
  // compared.
  ASSERT_EQ(drawn.size, matrix.size + 2 * kQuietZone);
  EXPECT_EQ(drawn.dark, with_quiet_zone(matrix, kQuietZone).dark);
}

TEST(TerminalQr, PlainDrawingMarksTheLightModulesWithoutEscapes) {
  const QrMatrix matrix = encode_qr(kLoginUrl);
  const std::string drawing = render_qr(matrix, QrStyle::plain);
  // 0x1b is the ESC byte that starts terminal colour sequences.
  EXPECT_EQ(drawing.find('\x1b'), std::string::npos);
  const QrMatrix drawn = parse_drawing(drawing, QrStyle::plain);
  ASSERT_EQ(drawn.size, matrix.size + 2 * kQuietZone);
  EXPECT_EQ(drawn.dark, with_quiet_zone(matrix, kQuietZone).dark);
  // The top left module of the quiet zone is light, so it is drawn.
  EXPECT_EQ(drawing.rfind("\u2588", 0), 0u);
}

TEST(TerminalQr, PngRoundTripDrawsTheSameSymbolAgain) {
  const QrMatrix matrix = encode_qr(kLoginUrl);
  std::string error;
  const auto drawing = render_qr_png(qr_png(matrix), QrStyle::coloured, &error);
  ASSERT_TRUE(drawing.has_value()) << error;
  EXPECT_EQ(parse_drawing(*drawing, QrStyle::coloured).dark, with_quiet_zone(matrix, kQuietZone).dark);
}

TEST(TerminalQr, UndecodableImagesSayWhy) {
  const std::string good = qr_png(encode_qr(kLoginUrl));
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The truncated case keeps the PNG signature and fails later, during decoding, which is why its
  // reason differs from the first two. The blank picture decodes well and fails in the search for
  // a symbol.
  const Case cases[] = {{"empty", "", "not a readable PNG"},
                        {"not a png", "GIF89a\x01\x00\x01\x00", "not a readable PNG"},
                        {"truncated", good.substr(0, good.size() / 2), "could not be decoded"},
                        {"no code in it", blank_png(120, 120), "no QR code"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new string for each case, so a reason left by the case before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(render_qr_png(c.bytes, QrStyle::coloured, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(TerminalQr, ContentTooLongForAQrCodeIsAnError) {
  // The largest QR symbol holds 2953 bytes in byte mode, and lower-case letters need that mode, so
  // 4000 cannot fit.
  EXPECT_THROW(encode_qr(std::string(4000, 'x')), std::runtime_error);
}

}  // namespace
}  // namespace tessaly::archive
