// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/records.hpp"

namespace tessaly {

// Builds users and the two addresses derived from their uin, which is appended to the host as it
// stands, without encoding.
std::string avatar_url_for(const Endpoints& endpoints, const std::string& uin) {
  return endpoints.avatar_host + "/g?b=qq&nk=" + uin + "&s=100";
}

std::string profile_link_for(const Endpoints& endpoints, const std::string& uin) {
  return endpoints.profile_host + "/" + uin + "/";
}

// The addresses are built from the member uin, as uin_text has been moved from by then. This needs
// uin to stay declared before avatar_url and link.
User::User(const Endpoints& endpoints, std::string uin_text, std::string name)
    : uin(std::move(uin_text)),
      avatar_url(avatar_url_for(endpoints, uin)),
      username(std::move(name)),
      link(profile_link_for(endpoints, uin)) {}

User::User(const Endpoints& endpoints, long long uin_number, std::string name)
    : User(endpoints, std::to_string(uin_number), std::move(name)) {}

UserPtr make_user(const Endpoints& endpoints, std::string uin, std::string username) {
  return std::make_shared<User>(endpoints, std::move(uin), std::move(username));
}

}  // namespace tessaly
