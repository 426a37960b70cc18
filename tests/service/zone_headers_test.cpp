// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "service/zone_headers.hpp"

using namespace tessaly;

// Pins down the pure functions behind a request: the two tokens computed from text, the clean-up
// and check of account numbers, and the browser header list. They keep no state, so each test
// feeds in values and compares exact results.
struct TokenCase {
  std::string text;
  std::int64_t bkn;
  std::int64_t ptqr;
};

// The short vectors can be followed by hand as h * 33 + code point, from 5381 for bkn and from 0
// for ptqrToken: "abc" gives 97, 3299, 108966 for the latter. The long ones outgrow 31 bits and so
// cover the cut-off as well.
TEST(ZoneTokens, KnownVectors) {
  std::string mixed;
  for (int i = 0; i < 7; ++i) mixed += "@AbC*-_xyz0123456789";
  const TokenCase cases[] = {
      {"", 5381, 0},
      {"abc", 193485963, 108966},
      {std::string(1000, 'x'), 422665925, 789735616},
      {mixed, 1761481105, 173538572},
      // Code points, not bytes or UTF-16 units: three CJK characters and an emoji.
      {"二维码😀", 698145958, 759156001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.text.size()) + " bytes");
    EXPECT_EQ(bkn(c.text), c.bkn);
    EXPECT_EQ(ptqrToken(c.text), c.ptqr);
  }
}

// The text grows by one printable character a round, so every length from 1 to 5000 is tried. A
// result that turned negative or passed 2^31 - 1 would fail at the first such length.
TEST(ZoneTokens, StayWithin31Bits) {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    text += static_cast<char>('!' + i % 90);
    const auto a = bkn(text), b = ptqrToken(text);
    ASSERT_GE(a, 0);
    ASSERT_LE(a, 2147483647);
    ASSERT_GE(b, 0);
    ASSERT_LE(b, 2147483647);
  }
}

// Every letter o goes together with the zeros directly behind it, wherever it stands; other zeros
// and letters remain.
TEST(ZoneUin, Normalisation) {
  const std::pair<std::string, std::string> cases[] = {
      {"o0012345678", "12345678"},
      {"o1234567890", "1234567890"},
      {"o0000100200", "100200"},  // zeros after another digit stay
      {"12345", "12345"},         // no letter o: unchanged
      {"", ""},
      {"o", ""},
      {"o0", ""},
      {"xo0012", "x12"},
      {"o01o02", "12"},  // every match goes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_uin(in), out) << in;
}

// An empty text is no account, and full-width digits do not count as digits.
TEST(ZoneUin, OnlyDigitsAreAnAccount) {
  EXPECT_TRUE(is_account_uin("123456"));
  EXPECT_TRUE(is_account_uin("0"));
  for (const std::string bad : {"", "12a", "../1", "1 2", "12/34", "１２", "-1", "1.5"})
    EXPECT_FALSE(is_account_uin(bad)) << bad;
}

TEST(ZoneHeaders, BrowserHeaderSet) {
  Endpoints endpoints = default_endpoints();
  // Carries a scheme and a port so that the authority header shows both are dropped.
  endpoints.profile_host = "https://user.example.test:8443";
  const KeyValues h = headers(endpoints);
  ASSERT_EQ(h.size(), 14u);
  EXPECT_EQ(h[0], (std::pair<std::string, std::string>{"authority", "user.example.test"}));
  const KeyValues expected_rest = {
      {"accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
       "application/signed-exchange;v=b3;q=0.7"},
      {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-ch-ua", "\"Not A(Brand\";v=\"99\", \"Microsoft Edge\";v=\"121\", \"Chromium\";v=\"121\""},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", "\"Windows\""},
      {"sec-fetch-dest", "document"},
      {"sec-fetch-mode", "navigate"},
      {"sec-fetch-site", "none"},
      {"sec-fetch-user", "?1"},
      {"upgrade-insecure-requests", "1"},
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/18.1 "
       "Safari/605.1.15"},
  };
  // Compares the order as well as the values.
  EXPECT_EQ(KeyValues(h.begin() + 1, h.end()), expected_rest);
  // HTTP/2 does not allow capital letters in header names.
  for (const auto& [name, value] : h)
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
}
