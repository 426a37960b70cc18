// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the harvest: the pieces shared by its files.
#include <string>
#include <vector>

#include "service/feed_fetch.hpp"
#include "service/harvest.hpp"

namespace tessaly::harvest_detail {

// The count search; throws feed_fetch::Cancelled and feed_fetch::LoginExpired.
MessageCount count_search(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                          const CancelToken& cancel, const feed_fetch::RetryReporter& report);

// The session's cookie values that must never reach a log (all but the uin).
std::vector<std::string> session_secrets(const LoginSession& session);

}  // namespace tessaly::harvest_detail
