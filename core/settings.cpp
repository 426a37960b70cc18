// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tessaly_version.hpp"

namespace tessaly {

namespace {

using Field = std::string Endpoints::*;

// Supplies the default endpoint table and converts such tables from and to JSON. One map from key
// to member pointer drives both directions, so an entry added there is both read and written.
// Loading a file passes its text to parse_endpoints_json, which changes its own copy of the base
// table and returns it only when every key was accepted.
const std::map<std::string, Field>& endpoint_fields() {
  static const std::map<std::string, Field> fields = {
      {"login_host", &Endpoints::login_host},
      {"check_sig_host", &Endpoints::check_sig_host},
      {"login_success_url", &Endpoints::login_success_url},
      {"mobile_proxy_host", &Endpoints::mobile_proxy_host},
      {"vip_info_host", &Endpoints::vip_info_host},
      {"profile_host", &Endpoints::profile_host},
      {"feeds_host", &Endpoints::feeds_host},
      {"avatar_host", &Endpoints::avatar_host},
      {"quote_url", &Endpoints::quote_url},
      {"announcement_url", &Endpoints::announcement_url},
      {"logo_url", &Endpoints::logo_url},
      {"loading_url", &Endpoints::loading_url},
      {"maker_url", &Endpoints::maker_url},
      {"placeholder_avatar_url", &Endpoints::placeholder_avatar_url},
  };
  return fields;
}

}  // namespace

// '#' is written as %23 because a bare one would start the URL's fragment and cut the image off.
// The SVG uses single quotes, so the URL also fits inside a double-quoted attribute.
const std::string& placeholder_avatar_data_url() {
  // A grey disc with a head-and-shoulders silhouette, 50 x 50, as inline SVG.
  static const std::string url =
      "data:image/svg+xml;utf8,"
      "%3Csvg xmlns='http://www.w3.org/2000/svg' width='50' height='50' viewBox='0 0 50 50'%3E"
      "%3Ccircle cx='25' cy='25' r='25' fill='%23cfd8dc'/%3E"
      "%3Ccircle cx='25' cy='19' r='9' fill='%23ffffff'/%3E"
      "%3Cpath d='M9 43c2-9 9-13 16-13s14 4 16 13a25 25 0 0 1-32 0z' fill='%23ffffff'/%3E"
      "%3C/svg%3E";
  return url;
}

Endpoints default_endpoints() {
  Endpoints e;
  e.login_host = "https://ssl.ptlogin2.qq.com";
  e.check_sig_host = "https://ptlogin2.qzone.qq.com";
  e.login_success_url = "https://qzs.qzone.qq.com/qzone/v5/loginsucc.html?para=izone";
  e.mobile_proxy_host = "https://h5.qzone.qq.com";
  e.vip_info_host = "vip.qzone.qq.com";
  e.profile_host = "https://user.qzone.qq.com";
  e.feeds_host = "ic2.qzone.qq.com";
  e.avatar_host = "http://q1.qlogo.cn";
  e.quote_url = "https://v1.hitokoto.cn/";
  e.announcement_url = "https://quorvane.github.io/tessaly/announcement.md";
  e.logo_url = "qrc:/assets/logo.png";
  e.loading_url = "qrc:/assets/loading.gif";
  e.maker_url = "https://quorvane.github.io/tessaly/";
  e.placeholder_avatar_url = placeholder_avatar_data_url();
  return e;
}

Endpoints parse_endpoints_json(const std::string& json_text, Endpoints base, const std::string& origin) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(origin + ": not valid JSON: " + e.what());
  }
  // Valid JSON such as [] or 5 gets this far but has no keys to apply.
  if (!doc.is_object()) throw std::runtime_error(origin + ": expected a JSON object");
  const auto& fields = endpoint_fields();
  for (const auto& [key, value] : doc.items()) {
    const auto it = fields.find(key);
    // Refusing unknown keys brings a misspelt name to light instead of leaving the default
    // silently in force.
    if (it == fields.end()) throw std::runtime_error(origin + ": unknown key \"" + key + "\"");
    if (!value.is_string())
      throw std::runtime_error(origin + ": the value of \"" + key + "\" must be a string");
    // Keys that the document leaves out keep their value from base.
    base.*(it->second) = value.get<std::string>();
  }
  return base;
}

Endpoints load_endpoints_file(const std::filesystem::path& file, Endpoints base) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot read the endpoints file");
  std::ostringstream text;
  text << in.rdbuf();
  // The path serves as the origin, so messages name the file. An empty file is reported as invalid
  // JSON, not taken as "no overrides".
  return parse_endpoints_json(text.str(), std::move(base), file.string());
}

std::string endpoints_to_json(const Endpoints& endpoints) {
  nlohmann::json doc = nlohmann::json::object();
  // Uses the same keys as the parser, so parse_endpoints_json can read the result back.
  for (const auto& [key, field] : endpoint_fields()) doc[key] = endpoints.*field;
  return doc.dump(2);
}

std::string host_of(const std::string& url) {
  std::string rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // Cutting the path and query comes before the search for '@', since an '@' in them does not end
  // the user part.
  if (const auto slash = rest.find_first_of("/?#"); slash != std::string::npos) rest.resize(slash);
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 address contains colons itself, so it must return before the port is cut:
  // "[::1]:80" gives "[::1]".
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(0, close + 1);
  }
  if (const auto colon = rest.find(':'); colon != std::string::npos) rest.resize(colon);
  return rest;
}

std::string program_version() {
  return kVersion;
}

}  // namespace tessaly
