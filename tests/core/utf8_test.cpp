// SPDX-License-Identifier: GPL-3.0-or-later
// The one set of UTF-8 helpers: validity, lossy decoding, encoding and the
// white-space table the parsers and the QR login share.
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tessaly;

TEST(Utf8, ValidityFollowsRfc3629) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain 中文 😀", true},
      {"", true},
      {"\xC3\x28", false},          // a lead byte without its continuation
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF0\x9F\x98", false},      // cut short
      {"\x80", false},              // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8::decode_lossy("a\xFF"
                               "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8::decode_lossy("\xE4\xB8"), "\xEF\xBF\xBD");  // one maximal subpart
  EXPECT_EQ(utf8::decode_lossy("\xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate: three
  EXPECT_EQ(utf8::decode_lossy("二维码"), "二维码");
}

TEST(Utf8, DecodingCountsEachBadByteAsOneCodePoint) {
  char32_t cp = 0;
  bool valid = true;
  EXPECT_EQ(utf8::decode("\xF0\x9F\x98\x80", 0, cp, valid), 4u);
  EXPECT_EQ(cp, U'\U0001F600');
  EXPECT_TRUE(valid);
  EXPECT_EQ(utf8::decode("\xE4\xB8", 0, cp, valid), 1u);
  EXPECT_EQ(cp, utf8::replacement);
  EXPECT_FALSE(valid);
  EXPECT_EQ(utf8::offset_of("中a\xFF"
                            "b",
                            3),
            5u);
}

// length() counts as decode() and offset_of() step: a cut at offset_of(t,
// length(t)) keeps the whole text.
TEST(Utf8, LengthCountsCodePointsAndEachBadByte) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a雨b", 3},
      {"\xF0\x9F\x98\x80!", 2},  // outside the BMP
      {"\xE4\xB8", 2},           // cut short: two bad bytes
      {"\x80\x80", 2},           // stray continuation bytes
      {"\xC0\xAF", 2},           // overlong
      {"\xED\xA0\x80", 3},       // a surrogate
      {"…（内容过长，已截断）", 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::length(c.text), c.length) << c.text;
    EXPECT_EQ(utf8::offset_of(c.text, utf8::length(c.text)), c.text.size()) << c.text;
  }
}

TEST(Utf8, EncodingRoundTripsAndReplacesWhatCannotBeEncoded) {
  for (const char32_t cp : {U'\0', U'a', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    utf8::append(text, cp);
    char32_t back = 0;
    EXPECT_EQ(utf8::decode(text, 0, back), text.size());
    EXPECT_EQ(back, cp);
  }
  for (const char32_t bad : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)}) {
    std::string text;
    utf8::append(text, bad);
    EXPECT_EQ(text, utf8::replacement_bytes);
  }
}

// The 29 code points of str.isspace(); the byte-level reader agrees with the
// table on every code point up to U+FFFF.
TEST(Utf8, WhiteSpaceTableAndItsByteReaderAgree) {
  int spaces = 0;
  for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text;
    utf8::append(text, cp);
    const bool space = utf8::is_space(cp);
    spaces += space;
    ASSERT_EQ(utf8::space_length(text, 0), space ? text.size() : 0u) << std::hex << unsigned(cp);
  }
  EXPECT_EQ(spaces, 29);
  // Not white space: zero-width space, the byte order mark, a cut sequence.
  EXPECT_FALSE(utf8::is_space(0x200B));
  EXPECT_FALSE(utf8::is_space(0xFEFF));
  EXPECT_EQ(utf8::space_length("\xE3\x80", 0), 0u);
}
