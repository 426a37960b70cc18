// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/image_fetch.hpp"

#include <algorithm>

#include "service/fetch_retry.hpp"
#include "service/host_failures.hpp"
#include "service/http_client.hpp"
#include "service/image_whole.hpp"
#include "service/picture_address.hpp"
#include "service/picture_files.hpp"

namespace tessaly {

namespace {

// Downloads one picture into memory and returns either its bytes or a reason text. fetch_image()
// builds the request once and passes it to attempt() in a loop; attempt() turns an HttpError or an
// unusable answer into a problem text with a retry flag, and the loop decides whether to wait and
// ask again. When a HostFailures is given, attempt() reports to it how the host behaved, and the
// loop consults it before the first request and between tries.
const char* const kGivenUp = "服务器多次无法连接，本次不再请求";

void count_failure(HostFailures* hosts, const std::string& url, const HttpError& e) {
  if (!hosts) return;
  if (e.kind() == HttpError::Kind::resolve) hosts->resolve_failed(url);
  if (e.kind() == HttpError::Kind::connect) hosts->connect_failed(url);
}

struct ImageAttempt {
  std::optional<std::string> bytes;
  std::string problem;
  bool retry = false;
};

ImageAttempt attempt(const HttpRequest& request, HostFailures* hosts) {
  try {
    HttpResponse response = http_get(request);
    // Any HTTP answer counts for the host, a 404 or 500 too, as this runs before the status check.
    if (hosts) hosts->answered(request.url);
    if (response.status != 200)
      return {std::nullopt, "HTTP " + std::to_string(response.status), may_pass_later(response.status)};
    if (!image_extension(response.body))
      return {std::nullopt, "内容不是图片（不是 JPEG、PNG、GIF 或 WebP）", false};
    // Nothing marked the body's end: a connection closed early looks the same.
    if (!response.framed && !image_is_whole(response.body))
      return {std::nullopt, "图片不完整（连接提前断开）", true};
    return {std::move(response.body), {}, false};
  } catch (const HttpError& e) {
    count_failure(hosts, request.url, e);
    return {std::nullopt, std::string("下载失败：") + e.what(), may_pass_later(e)};
  }
}

}  // namespace

FetchedImage fetch_image(const std::string& url, const ImageFetchSettings& settings,
                         const CancelToken& cancel, const std::function<bool()>& stopping) {
  if (!is_web_address(url)) return {std::nullopt, "不是 http 或 https 地址"};
  HttpRequest request;
  request.url = url;
  apply_limits(request, settings.limits);
  request.cancel = cancel.flag();
  request.ca_file = settings.ca_file;
  const auto stop = [&] { return cancel.cancelled() || (stopping && stopping()); };
  const auto given_up = [&] { return settings.hosts && settings.hosts->given_up(url); };
  if (given_up()) return {std::nullopt, kGivenUp};
  for (std::size_t attempt_number = 0;; ++attempt_number) {
    ImageAttempt result = attempt(request, settings.hosts);
    if (result.bytes) return {std::move(result.bytes), {}};
    // Two waits in retry_backoff allow three requests: attempts 0 and 1 may wait, attempt 2 finds
    // 2 >= 2 and returns. An empty list means a single try.
    if (!result.retry || attempt_number >= settings.retry_backoff.size() || stop() || given_up())
      return {std::nullopt, result.problem};
    // The host is asked about during the wait as well, since other fetches sharing the tracker may
    // give it up meanwhile.
    if (!wait_to_retry(settings.retry_backoff[attempt_number], cancel, [&] { return stop() || given_up(); }))
      return {std::nullopt, result.problem};
  }
}

}  // namespace tessaly
