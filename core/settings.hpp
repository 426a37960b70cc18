// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program-wide settings: the version, the debug switch and the endpoint table.
#include <filesystem>
#include <string>

namespace tessaly {

// Addresses of everything the program talks to. Host entries are origins
// ("scheme://host[:port]", no trailing slash) except vip_info_host and
// feeds_host, which are bare host names written inside the proxy paths.
struct Endpoints {
  std::string login_host;
  std::string check_sig_host;
  std::string login_success_url;
  std::string mobile_proxy_host;
  std::string vip_info_host;
  std::string profile_host;
  std::string feeds_host;
  std::string avatar_host;
  std::string quote_url;
  std::string announcement_url;
  std::string logo_url;
  std::string loading_url;
  std::string maker_url;
  std::string placeholder_avatar_url;
};

// The service's public addresses and the project's own images.
Endpoints default_endpoints();

// Overrides entries of `base` from a JSON object file. Throws std::runtime_error
// with a readable message for an unreadable file, bad JSON, a value that is not
// a string, or an unknown key.
Endpoints load_endpoints_file(const std::filesystem::path& file, Endpoints base);

// Same as load_endpoints_file, from JSON text (the message names `origin`).
Endpoints parse_endpoints_json(const std::string& json_text, Endpoints base,
                               const std::string& origin = "endpoints");

// Writes the table as a JSON object, for example so that a simulator can hand
// its addresses to a client.
std::string endpoints_to_json(const Endpoints& endpoints);

// The host name (without scheme and port) of an origin or URL.
std::string host_of(const std::string& url);

// A 50 x 50 placeholder avatar that renders offline (a data: URL).
const std::string& placeholder_avatar_data_url();

// The project version from the generated tessaly_version.hpp (only this
// function's file is rebuilt when it changes).
std::string program_version();

struct Settings {
  std::string version = program_version();
  bool is_debug = false;
  Endpoints endpoints = default_endpoints();
};

}  // namespace tessaly
