// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Fixes the base64 conversion with known pairs in both directions, then with a round trip over all
// 256 byte values. Decoding returns an optional: text with line breaks or no text at all is
// accepted, while malformed text gives no value.
TEST(Base64, DecodesPaddedStandardBase64) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // The last row passes its length because a plain literal would end at the leading zero byte.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"AAE=", std::string("\x00\x01", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\x00\x01", 2), "AAE="},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  // 256 bytes leave one over after 85 groups of three, so this also covers the two-character
  // padding.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  EXPECT_EQ(base64_decode(base64_encode(every_byte)), every_byte);
}

TEST(Base64, RejectsMalformedText) {
  // In turn: no padding, padding one short, too few data characters, data after padding, a foreign
  // character, the URL-safe alphabet, and padding in front.
  for (const char* text : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm-_", "=Zg="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base64_decode(text).has_value());
  }
}

}  // namespace
}  // namespace tessaly
