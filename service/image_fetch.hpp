// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One picture address fetched as every picture download fetches it: only
// http and https, the time and size limits given, a failure that may pass
// (no answer, time-out, HTTP 5xx or 429) tried again after each wait of
// `retry_backoff`, and the answer kept only when its bytes are a whole image
// (picture_files.hpp; a body that only the connection's closing ended must
// reach its format's end, image_whole.hpp). A name that does not resolve is
// not tried again; with `hosts`, a host given up (host_failures.hpp) is not
// asked at all. No cookies are sent.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

class HostFailures;

struct ImageFetchSettings {
  RequestLimits limits;
  std::vector<std::chrono::milliseconds> retry_backoff;
  std::string ca_file;            // extra CA file to trust (tests)
  HostFailures* hosts = nullptr;  // shared by the fetches of one download
};

// The image's bytes, or why there are none (Chinese, for the log).
struct FetchedImage {
  std::optional<std::string> bytes;
  std::string reason;
};

// `stopping` (optional) ends the retries early as a cancelled token does.
FetchedImage fetch_image(const std::string& url, const ImageFetchSettings& settings,
                         const CancelToken& cancel, const std::function<bool()>& stopping = {});

}  // namespace tessaly
