// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The album requests, through the profile host's proxy as the feed's:
//
//   fcg_list_album_v3            the album list, 100 albums a page
//   cgi_list_photo               an album's photos, 100 a page
//   cgi_floatview_photo_list_v2  their original sizes, from one photo on
//
// Each request waits its turn (request_pace.hpp). The throttling answer
// (-10000) doubles the wait and asks again, until a request is still
// refused at the ceiling: that answer is returned (the module stops there
// and keeps what it read). A request that fails in a way that may pass (no
// answer, time-out, HTTP 5xx, an answer that is not the JSON expected) is
// tried again after each wait of Timeouts::retry_backoff; after the last
// one the answer comes back `unreadable` with the reason in its message.
// Cancelling the token throws AlbumClient::Cancelled.
#include <functional>
#include <string>

#include "core/cancel_token.hpp"
#include "parsing/album_answer.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/request_pace.hpp"
#include "service/service_options.hpp"

namespace tessaly {

inline constexpr long long kAlbumListPage = 100;
inline constexpr long long kPhotoListPage = 100;

// ".../proxy/domain/photo.qzone.qq.com/fcgi-bin/<cgi>".
std::string album_url(const Endpoints& endpoints, const std::string& cgi);

class AlbumClient {
 public:
  struct Cancelled {};

  // Throws std::runtime_error when nobody is logged in.
  AlbumClient(const ServiceOptions& options, const LoginSession& session, const CancelToken& cancel,
              std::function<void(const RetryNotice&)> report = {});

  AlbumListAnswer album_list(long long start);
  PhotoListAnswer photo_list(const std::string& album_id, long long start);
  // The photo `first_key` and the `after` photos that follow it.
  OriginalsAnswer originals(const std::string& album_id, const std::string& first_key, long long after);

  long long requests() const { return requests_; }

 private:
  template <class Answer, class Parse>
  Answer fetch(const std::string& what, const std::string& cgi, KeyValues query, Parse parse);
  KeyValues base_query() const;

  const ServiceOptions& options_;
  const CancelToken& cancel_;
  std::function<void(const RetryNotice&)> report_;
  RequestPace pace_;
  CookieMap cookies_;
  std::string uin_;
  std::string g_tk_;
  long long requests_ = 0;
};

}  // namespace tessaly
