// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The answers of the album requests: the album list (fcg_list_album_v3),
// the photos of an album (cgi_list_photo) and their original sizes
// (cgi_floatview_photo_list_v2), each as JSON or as JSONP ("name({...});").
//
// Every field is read tolerantly: a missing or mistyped field is left at
// its default, a number may come as text and a text as a number, a time as
// Unix seconds or as "YYYY-MM-DD HH:MM:SS", texts are cut at a sound length.
// An answer that is not such JSON at all is `AnswerKind::unreadable` (a
// failed request for the caller), never a partial list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/album.hpp"

namespace tessaly {

enum class AnswerKind {
  ok,
  throttled,      // -10000: "使用人数过多"
  login_expired,  // -3000: the login has run out
  not_readable,   // -4009 and its neighbours: no permission (a private album)
  refused,        // another error code
  unreadable,     // not the expected JSON or JSONP
};

struct AnswerHead {
  AnswerKind kind = AnswerKind::unreadable;
  long long code = 0;
  std::string message;  // as the service gave it (not made harmless)
};

struct AlbumListAnswer {
  AnswerHead head;
  std::vector<Album> albums;
  long long total = -1;                 // data.albumsInUser
  std::optional<long long> next_start;  // data.nextPageStart
};

struct PhotoListAnswer {
  AnswerHead head;
  std::vector<AlbumPhoto> photos;
  long long total = -1;  // data.totalInAlbum
};

// The original sizes: photos carrying only their key and addresses.
struct OriginalsAnswer {
  AnswerHead head;
  std::vector<AlbumPhoto> photos;
};

// The longest name and description kept (bytes, cut at a character).
inline constexpr std::size_t kAlbumNameLimit = 1000;
inline constexpr std::size_t kAlbumTextLimit = 20000;
inline constexpr std::size_t kAlbumAddressLimit = 4000;

AlbumListAnswer parse_album_list(std::string_view body);
PhotoListAnswer parse_photo_list(std::string_view body);
OriginalsAnswer parse_originals(std::string_view body);

// The JSON text inside a JSONP wrapper, or the body itself when it is bare
// JSON; nullopt when it is neither.
std::optional<std::string_view> album_json_text(std::string_view body);

}  // namespace tessaly
