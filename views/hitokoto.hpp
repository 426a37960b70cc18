// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dashboard's quotation: one GET of the quote service with the browser
// header set. Status 200 with a JSON object holding the strings "hitokoto"
// and "from" gives that pair; anything else (another status, a transport
// failure or time-out, a body that is not such JSON) gives the fallback pair.
#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include "core/settings.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

struct Quotation {
  std::string hitokoto;
  std::string source;
};

Quotation fallback_quotation();

// The quotation never waits longer than 3 seconds in all.
RequestLimits quotation_limits();

Quotation get_hitokoto(const Endpoints& endpoints, const RequestLimits& limits = quotation_limits(),
                       const std::atomic<bool>* cancel = nullptr);

// "一言: {hitokoto}\n出自: {source}"
std::string quotation_text(const Quotation& quotation);

}  // namespace tessaly
