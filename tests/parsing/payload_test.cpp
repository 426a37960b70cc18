// SPDX-License-Identifier: GPL-3.0-or-later
// The payload extraction: \xHH decoding, the cut, white space and escapes.
#include <gtest/gtest.h>

#include <string>

#include "parsing/feed_page.hpp"

using namespace tessaly;

namespace {

// 37 characters: what follows the last item's HTML in a feeds response.
const std::string trailer = "',opuin:'1',uin:'1'}]},main:{}});\n// ";

std::string body_around(const std::string& payload) {
  return "_Callback({data:{data:[{appid:'311',html:'" + payload + trailer;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(Payload, TrailerIsThirtySevenCharacters) {
  ASSERT_EQ(trailer.size(), 37u);
}

TEST(ExtractStringBetween, Cuts) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      // Begins after the first marker, ends 37 code points before the end;
      // the end marker does not bound the cut.
      {"xxhtml:'AB',opuin:'1'..html:'CD',opuin" + trailer, "AB',opuin:'1'..html:'CD',opuin"},
      // No start marker: from code point 5.
      {"0123456789" + trailer, "56789"},
      // 37 characters or fewer: empty.
      {trailer, ""},
      {trailer.substr(1), ""},
      {"", ""},
      // Start at or beyond the end point: empty.
      {"html:'" + trailer, ""},
      {"html:'" + trailer.substr(0, 36), ""},
      {"html:'X" + trailer, "X"},
      // Positions count code points: 37 Chinese characters make the trailer.
      {"html:'你好" + repeat("字", 37), "你好"},
      {"html:'你好" + repeat("字", 36), "你"},
      // ... and the not-found start is code point 5, not byte 5.
      {"一二三四五六七" + trailer, "六七"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extract_string_between(c.text, "html:'", "',opuin"), c.expected) << c.text;
}

TEST(ExtractStringBetween, MalformedUtf8CountsOneCodePointPerBadByte) {
  // Four bad bytes and one good character, then the trailer.
  const std::string text =
      "\xff\xfe\xe4\xbd"
      "a"
      "b"
      "\xc3"
      "cdef" +
      trailer;
  // Code point 5 is "b" (0:ff 1:fe 2:e4 3:bd 4:a).
  EXPECT_EQ(extract_string_between(text, "html:'", "',opuin"),
            "b\xc3"
            "cdef");
}

TEST(ReplaceMultipleSpaces, TheTwentyNineSpaceCodePoints) {
  const char* spaces[] = {"\t",           "\n",           "\v",           "\f",           "\r",
                          "\x1c",         "\x1d",         "\x1e",         "\x1f",         " ",
                          "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
                          "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
                          "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
                          "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  ASSERT_EQ(std::size(spaces), 29u);
  std::string all;
  for (const char* s : spaces) {
    EXPECT_EQ(replace_multiple_spaces(std::string("a") + s + "b"), "a b") << s;
    all += s;
  }
  EXPECT_EQ(replace_multiple_spaces("a" + all + "b" + all), "a b ");
  // Not white space here: zero-width space, Mongolian vowel separator, BOM,
  // and neighbours of the multi-byte spaces.
  for (const char* s : {"\xe2\x80\x8b", "\xe1\xa0\x8e", "\xef\xbb\xbf", "\xe2\x80\x8c", "\xe3\x80\x81",
                        "\xc2\xa1", "\xe2\x81\xa0", "\x1b", "\x08"}) {
    const std::string text = std::string("a") + s + "b";
    EXPECT_EQ(replace_multiple_spaces(text), text) << s;
  }
  EXPECT_EQ(replace_multiple_spaces(" \n 你\t\t好 "), " 你 好 ");
  EXPECT_EQ(replace_multiple_spaces(""), "");
}

TEST(ProcessOldHtml, DecodingTable) {
  struct Case {
    const char* name;
    std::string payload;
    std::string expected;
  } cases[] = {
      {"hex escape, either digit case", R"(\x3Cli\x3e)", "<li>"},
      {"upper-case X is no hex escape", R"(\X3Cli)", "X3Cli"},
      {"hex 80..FF give Latin-1", R"(caf\xe9 \xA9)", "caf\xc3\xa9 \xc2\xa9"},
      {"hex no-break space is white space", R"(a \xA0b)", "a b"},
      {"hex needs two digits", R"(\x3 \xG0)", "x3 xG0"},
      {"not scanned again", R"(\x5Cx41)", R"(\x41)"},
      {"produced backslash is plain", R"(\x5Cn \x5C\x5C)", R"(\n \\)"},
      {"escaped backslash then produced one", R"(\\x5C)", R"(\)"},
      {"line breaks and tabs", R"(a\nb\r\tc)", "a\nb\r\tc"},
      {"control escapes are dropped", R"(a\b\f\vb)", "ab"},
      {"escaped NUL and other controls are dropped", R"(a\u0000b\u001Fc\x01d\u0009e)", "abcd\te"},
      {"slash, backslash, quotes", R"(<\/p> \\ \' \")", R"(</p> \ ' ")"},
      {"other letters stand for themselves", R"(\q\z\0)", "qz0"},
      {"unicode escape", R"(\u4F60\u597d)", "你好"},
      {"surrogate pair", R"(\uD83D\uDE00!)", "\xf0\x9f\x98\x80!"},
      {"lone high surrogate", R"(\uD83Dx)", "\xef\xbf\xbdx"},
      {"lone low surrogate", R"(\uDE00)", "\xef\xbf\xbd"},
      {"high surrogate before a plain backslash", R"(\uD83D\x5CuDE00)", "\xef\xbf\xbd\\uDE00"},
      {"short unicode escape", R"(\u12 \u)", "u12 u"},
      {"escaped multi-byte character", "\\你", "你"},
      {"trailing backslash dropped", "ab\\", "ab"},
      {"white space collapses before escapes", "a \n\t b\\n\\n  c", "a b\n\n c"},
      {"escaped space run", "a\\   b", "a b"},
      {"no-break space collapses",
       "a\xc2\xa0\xc2\xa0"
       "b",
       "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_old_html(body_around(c.payload)), c.expected) << c.name;
}

TEST(ProcessOldHtml, EdgeBodies) {
  EXPECT_EQ(process_old_html(""), "");
  EXPECT_EQ(process_old_html(trailer), "");
  EXPECT_EQ(process_old_html(std::string(37, 'x')), "");
  // Without the start marker the cut begins at code point 5 of the decoded
  // text ("<<23456789").
  EXPECT_EQ(process_old_html("\\x3C\\x3C23456789" + trailer), "56789");
  // The \x escapes shorten the text before the code points are counted:
  // the trailer below holds 37 characters once \x41 became A.
  std::string escaped_trailer = trailer.substr(0, 36) + "\\x41";
  EXPECT_EQ(process_old_html("html:'ok" + escaped_trailer), "ok");
  // Malformed UTF-8 is read as U+FFFD.
  EXPECT_EQ(process_old_html(body_around("a\xff"
                                         "b")),
            "a\xef\xbf\xbd"
            "b");
}

TEST(ProcessOldHtml, WholeBodyKeepsScriptTextBetweenItems) {
  const std::string body =
      "_Callback({data:{data:[{appid:'311',html:'\\x3Cli class=\\x22f-single "
      "f-s-s\\x22\\x3Eone\\x3C\\/li\\x3E"
      "',opuin:'1',key:'a'},{appid:'311',html:'\\x3Cli class=\\x22f-single "
      "f-s-s\\x22\\x3Etwo\\x3C\\/li\\x3E" +
      trailer;
  EXPECT_EQ(process_old_html(body),
            "<li class=\"f-single f-s-s\">one</li>',opuin:'1',key:'a'},{appid:'311',html:'"
            "<li class=\"f-single f-s-s\">two</li>");
}
