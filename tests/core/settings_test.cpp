// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/settings.hpp"
#include "tessaly_version.hpp"

using namespace tessaly;

// Covers the program's built-in settings and the ways to change its endpoints.
// parse_endpoints_json lays the keys of a JSON object over a base set, endpoints_to_json writes
// such an object, and input that does not fit ends in a std::runtime_error. host_of reduces a URL
// to its bare host name.
TEST(Settings, DefaultsAreTheProgramSettings) {
  const Settings s;
  EXPECT_EQ(s.version, kVersion);
  // regex_match must cover the whole string, so 1.2.3 passes and 1.2.3-rc1 does not.
  EXPECT_TRUE(std::regex_match(s.version, std::regex(R"(\d+\.\d+\.\d+)"))) << s.version;
  EXPECT_FALSE(s.is_debug);
  EXPECT_EQ(s.endpoints.login_host, "https://ssl.ptlogin2.qq.com");
  EXPECT_EQ(s.endpoints.feeds_host, "ic2.qzone.qq.com");
  EXPECT_EQ(s.endpoints.avatar_host, "http://q1.qlogo.cn");
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(s.endpoints.placeholder_avatar_url.rfind("data:image/", 0), 0u);
}

TEST(Settings, EndpointsJsonOverridesOnlyTheGivenKeys) {
  const Endpoints e = parse_endpoints_json(
      R"({"login_host":"http://127.0.0.1:9","feeds_host":"feeds.local"})", default_endpoints());
  EXPECT_EQ(e.login_host, "http://127.0.0.1:9");
  EXPECT_EQ(e.feeds_host, "feeds.local");
  EXPECT_EQ(e.profile_host, "https://user.qzone.qq.com");
}

TEST(Settings, EndpointsJsonRoundTrips) {
  Endpoints e = default_endpoints();
  e.quote_url = "http://127.0.0.1:1/q";
  // The base is an empty Endpoints and not the defaults, so the values compared below must have
  // come through the JSON text.
  const Endpoints back = parse_endpoints_json(endpoints_to_json(e), Endpoints{});
  EXPECT_EQ(back.quote_url, e.quote_url);
  EXPECT_EQ(back.placeholder_avatar_url, e.placeholder_avatar_url);
}

TEST(Settings, BadEndpointFilesStopWithAClearMessage) {
  struct Case {
    const char* json;
    const char* needle;
  } cases[] = {
      {R"({"nope":"x"})", "unknown key \"nope\""},
      {R"({"login_host":)", "not valid JSON"},
      {R"(["login_host"])", "expected a JSON object"},
      {R"({"login_host":3})", "must be a string"},
  };
  for (const auto& c : cases) {
    try {
      parse_endpoints_json(c.json, default_endpoints(), "f.json");
      // Reached only if nothing was thrown. ADD_FAILURE is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
      // The source name passed in must lead the message, so that the user can tell which file to
      // correct.
      EXPECT_EQ(std::string(e.what()).rfind("f.json", 0), 0u);
    }
  }
  EXPECT_THROW(load_endpoints_file("/nonexistent/endpoints.json", default_endpoints()), std::runtime_error);
}

TEST(Settings, HostOfStripsSchemePortAndPath) {
  EXPECT_EQ(host_of("https://user.qzone.qq.com"), "user.qzone.qq.com");
  EXPECT_EQ(host_of("http://127.0.0.1:8080/x?y"), "127.0.0.1");
  EXPECT_EQ(host_of("plain.host"), "plain.host");
}
