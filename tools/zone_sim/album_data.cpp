// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/album_data.hpp"

#include <cstdio>

namespace tessaly::sim {

namespace {

// Computes the albums from a fixed base time and each photo's index, so the same options and login
// number give the same data on every run. The login number only decides whether the account is in
// its grown state, which adds photos to one album and appends another. Every album fills its
// photos through one helper, and some then override single photos to make their special cases.
constexpr long long kBase = 1556668800;  // 2019-05-01 00:00 UTC
constexpr long long kHour = 3600;
constexpr long long kDay = 86400;

// The flags follow from the zero-based index. Index 3 of alb0001 gets the key alb0001_0003, the
// name "照片 4", a raw upload and an origin, but no shooting time; index 4 gets a description and
// neither raw nor origin.
SimPhoto photo(const std::string& album, int index, long long uploaded) {
  SimPhoto p;
  char key[64];
  std::snprintf(key, sizeof key, "%s_%04d", album.c_str(), index);
  p.key = key;
  p.index = index;
  p.name = "照片 " + std::to_string(index + 1);
  p.description = index % 4 == 0 ? "第 " + std::to_string(index + 1) + " 张的描述" : "";
  p.uploaded = uploaded;
  // Known shooting times lie a day plus one hour per index before the upload: index 2 gives
  // uploaded - 93600.
  p.shot = index % 7 == 3 ? 0 : uploaded - kDay - index * kHour;
  p.raw = index % 3 == 0;
  p.origin = index % 5 != 4;
  return p;
}

SimAlbum large_album(const AlbumOptions& options) {
  SimAlbum a{"alb0001", "旅行", "2019 年的旅行", kBase, 0, 1, true, {}};
  for (int i = 0; i < options.large_album; ++i) a.photos.push_back(photo(a.id, i, kBase + i * kHour));
  // The size comes from the options and may be below three, so the index is checked first.
  if (a.photos.size() > 2) a.photos[2].hostile = true;
  a.last_upload = a.photos.empty() ? kBase : a.photos.back().uploaded;
  return a;
}

SimAlbum same_name_album(bool grown) {
  SimAlbum a{"alb0002", "旅行", "同名的另一本", kBase + 30 * kDay, 0, 1, true, {}};
  // Growth moves the last upload from day 32 to day 34 after kBase. Three photos is the least that
  // occurs, so photos[1] below exists.
  const int count = grown ? 5 : 3;
  for (int i = 0; i < count; ++i) a.photos.push_back(photo(a.id, i, kBase + 30 * kDay + i * kDay));
  a.photos[1].shot = 0;
  a.last_upload = a.photos.back().uploaded;
  return a;
}

SimAlbum private_album() {
  SimAlbum a{"alb0003", "私密相册", "", kBase + 40 * kDay, kBase + 41 * kDay, 3, false, {}};
  // The uploads are a second apart, while last_upload is set by hand to a day after the first.
  for (int i = 0; i < 5; ++i) a.photos.push_back(photo(a.id, i, kBase + 40 * kDay + i));
  return a;
}

SimAlbum video_album() {
  SimAlbum a{"alb0004", "../CON<视频>:*?|", "有视频", kBase + 50 * kDay, 0, 1, true, {}};
  for (int i = 0; i < 4; ++i) a.photos.push_back(photo(a.id, i, kBase + 50 * kDay + i * kHour));
  a.photos[2].video = true;
  a.photos[2].video_address = true;
  a.photos[3].video = true;
  a.last_upload = a.photos.back().uploaded;
  return a;
}

SimAlbum new_album() {
  SimAlbum a{"alb0005", "新相册", "", kBase + 400 * kDay, 0, 1, true, {}};
  for (int i = 0; i < 2; ++i) a.photos.push_back(photo(a.id, i, kBase + 400 * kDay + i * kHour));
  a.last_upload = a.photos.back().uploaded;
  return a;
}

}  // namespace

std::vector<SimAlbum> sim_albums(const AlbumOptions& options, int login) {
  if (!options.enabled) return {};
  // With grow_from_login 2, login 1 sees four albums and login 2 sees five. The new one goes last,
  // so the positions of the others hold across logins.
  const bool grown = options.grow_from_login > 0 && login >= options.grow_from_login;
  std::vector<SimAlbum> albums{large_album(options), same_name_album(grown), private_album(), video_album()};
  if (grown) albums.push_back(new_album());
  return albums;
}

}  // namespace tessaly::sim
