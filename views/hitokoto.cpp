// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/hitokoto.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "service/http_client.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

Quotation fallback_quotation() {
  return {"故地重游就像是刻舟求剑，但只有那年胜过年年", "互联网"};
}

RequestLimits quotation_limits() {
  using std::chrono::seconds;
  // Only the body size cap comes from the shared defaults; all three time limits are fixed at 3
  // seconds here.
  return RequestLimits{seconds(3), seconds(3), seconds(3), default_timeouts().quote.max_body};
}

Quotation get_hitokoto(const Endpoints& endpoints, const RequestLimits& limits,
                       const std::atomic<bool>* cancel) {
  try {
    HttpRequest request;
    request.url = endpoints.quote_url;
    request.headers = headers(endpoints);
    apply_limits(request, limits);
    request.cancel = cancel;
    const HttpResponse response = http_get(request);
    // Checked before parsing, so an error reply is not read as a quotation even when its body is
    // JSON.
    if (response.status != 200) return fallback_quotation();
    const auto doc = nlohmann::json::parse(response.body);
    // at() throws on a missing key and get() on a value that is not a string, so {"hitokoto": "x"}
    // without "from" lands in the handler below and gives the whole fallback pair, not half of
    // each.
    return {doc.at("hitokoto").get<std::string>(), doc.at("from").get<std::string>()};
  } catch (const std::exception&) {
    return fallback_quotation();
  }
}

std::string quotation_text(const Quotation& quotation) {
  return "一言: " + quotation.hitokoto + "\n出自: " + quotation.source;
}

}  // namespace tessaly
