// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/image_fetch.hpp"

#include "service/http_client.hpp"
#include "service/picture_address.hpp"
#include "service/picture_files.hpp"

namespace tessaly {

namespace {

bool may_pass(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

bool may_pass(const HttpError& e) {
  return e.kind() == HttpError::Kind::timeout || e.kind() == HttpError::Kind::connect ||
         e.kind() == HttpError::Kind::other;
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
  std::string problem;
  for (std::size_t attempt = 0;; ++attempt) {
    bool retry = false;
    try {
      HttpResponse response = http_get(request);
      if (response.status == 200 && image_extension(response.body)) return {std::move(response.body), {}};
      problem = response.status != 200 ? "HTTP " + std::to_string(response.status)
                                       : "内容不是图片（不是 JPEG、PNG、GIF 或 WebP）";
      retry = may_pass(response.status);
    } catch (const HttpError& e) {
      problem = std::string("下载失败：") + e.what();
      retry = may_pass(e);
    }
    if (!retry || attempt >= settings.retry_backoff.size() || stop()) return {std::nullopt, problem};
    if (!cancel.sleep_for(settings.retry_backoff[attempt])) return {std::nullopt, problem};
  }
}

}  // namespace tessaly
