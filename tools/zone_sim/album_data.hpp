// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums the simulator serves (album_routes.cpp): a fixed, deterministic
// set that shows every case the album module meets.
//
//   alb0001 "旅行"     `large_album` photos (several pages); every third has
//                       its raw upload, every fifth only its list address,
//                       the others an origin_url; every seventh lacks its
//                       shooting time; one has hostile fields
//   alb0002 "旅行"     the same name again, 3 photos (2 more from
//                       `grow_from_login` on), one without shooting time
//   alb0003 "私密相册" private: its photo list answers -4009
//   alb0004 a name that is no safe file name, 2 photos, a video with its
//           address and a video without one
//   alb0005 "新相册"   only from `grow_from_login` on
#include <optional>
#include <string>
#include <vector>

namespace tessaly::sim {

struct AlbumOptions {
  // Whether the account has albums at all (an empty list otherwise).
  bool enabled = false;
  int large_album = 130;
  // From this login on (counted from 1; 0: never) the account has one album
  // and two photos more, and alb0002's last upload time moves.
  int grow_from_login = 0;
  // How the list groups its albums: 0 albumListModeSort, 1
  // albumListModeClass[].albumList, 2 albumList.
  int list_shape = 0;
  // The album list as bare JSON even when JSONP is asked for.
  bool list_as_json = false;
  // Album requests (list, photos, originals; counted from 1) from this one
  // on answer -10000, `throttle_times` times (-1: for ever).
  std::optional<int> throttle_from;
  int throttle_times = -1;
  // Album requests from this one on answer -3000 (the login ran out).
  std::optional<int> expire_from;
  // Album requests from this one on answer an HTML page instead of JSON,
  // `broken_times` times.
  std::optional<int> broken_from;
  int broken_times = 1;
  // Bytes added after the end of every original photo (benchmarks).
  std::size_t original_padding = 0;
};

struct SimPhoto {
  std::string key;
  std::string name;
  std::string description;
  long long uploaded = 0;  // Unix seconds
  long long shot = 0;      // 0: unknown
  int index = 0;           // in its album
  bool raw = false;        // has its raw upload
  bool origin = false;     // has an origin_url
  bool video = false;
  bool video_address = false;
  bool hostile = false;  // fields of the wrong type and markup
};

struct SimAlbum {
  std::string id;
  std::string name;
  std::string description;
  long long created = 0;
  long long last_upload = 0;
  int privacy = 1;
  bool readable = true;
  std::vector<SimPhoto> photos;
};

// The albums as login number `login` sees them.
std::vector<SimAlbum> sim_albums(const AlbumOptions& options, int login);

}  // namespace tessaly::sim
