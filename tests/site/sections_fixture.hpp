// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An offline archive with every section beyond the feed, shared by the
// writer's unit tests and the real-browser test: hostile texts everywhere,
// saved, unsaved and ill-named files, private entries, a forward, comments
// with replies and pictures, videos saved and not, a blog with its own page,
// one shown inline (with a script and a remote picture in its body) and one
// not read yet.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "export/atomic_file.hpp"
#include "export/offline_site.hpp"
#include "site/site_fixture.hpp"

namespace tessaly::test {

inline const std::string kSectionWord = "栏目里的词";
// The # would start a fragment if it went into a link unescaped, and the name is not ASCII.
inline const std::string kBlogPage = "blogs/20240301_我的#日志.html";
inline constexpr int kAlbumPhotos = 5;  // pictures saved in the first album

struct SectionsFixture {
  OfflineSiteContent content;
};

// Noon local time, so the number itself depends on the machine's time zone while the local date
// does not.
inline long long unix_seconds(int year, int month, int day) {
  return unix_from_local(make_datetime(year, month, day, 12, 0));
}

// Writes the file and returns its made-up remote address with the relative path. The name goes
// through path_from_utf8 because a plain narrow string would be read in the local code page on
// Windows, and these paths contain Chinese characters.
inline ArchivedPicture saved_picture(const std::filesystem::path& dir, const std::string& relative,
                                     const std::string& bytes) {
  std::filesystem::create_directories((dir / path_from_utf8(relative)).parent_path());
  std::ofstream(dir / path_from_utf8(relative), std::ios::binary) << bytes;
  return {"http://img.test/" + relative, relative};
}

inline std::vector<ArchivedPost> fixture_posts(const std::filesystem::path& dir,
                                               const std::function<std::string(int)>& bytes) {
  ArchivedPost hostile;
  hostile.tid = "t1";
  hostile.time = unix_seconds(2024, 3, 5);
  hostile.content = kHostileText + "\n" + kSectionWord;
  hostile.is_private = true;
  // Larger than what is stored below, which is one comment with one reply.
  hostile.comment_count = 3;
  // Three states of a picture: saved, known only by its remote address (empty path), and with a
  // path that leads out of the archive.
  hostile.pictures = {saved_picture(dir, "pictures/posts/t1_0.png", bytes(0)),
                      {"http://img.test/unsaved.jpg", ""},
                      {"http://img.test/evil.jpg", "../outside.png"}};
  ArchivedComment comment{"c1", "10002", kHostileName, kHostileComment, unix_seconds(2024, 3, 6), {}, {}};
  comment.pictures = {saved_picture(dir, "pictures/posts/c1_0.png", bytes(1))};
  comment.replies = {{"10001", "小明", "回复 <b>粗</b>", unix_seconds(2024, 3, 7)}};
  hostile.comments = {comment};

  ArchivedPost forward;
  forward.tid = "t2";
  forward.time = unix_seconds(2023, 1, 2);
  forward.content = "转发一下";
  // Marks the post as not complete, in contrast to the first one.
  forward.whole = false;
  forward.forward_name = "原作者<i>";
  forward.forward_uin = "10009";
  forward.forward_content = "原文 </script>";
  return {hostile, forward};
}

inline std::vector<AlbumWithPhotos> fixture_albums(const std::filesystem::path& dir,
                                                   const std::function<std::string(int)>& bytes) {
  AlbumWithPhotos open;
  // The album's count is kAlbumPhotos + 3 = 8: five saved pictures, one unsaved picture and two
  // videos. Adding an entry means changing that sum too.
  open.album.album = {"a1",
                      "旅行 <script>alert(1)</script>",
                      "描述\n" + kSectionWord,
                      make_datetime(2023, 5, 1),
                      make_datetime(2024, 2, 1),
                      kAlbumPhotos + 3,
                      1,
                      ""};
  open.album.folder = "旅行";
  // Asks for bytes(0) to bytes(4), the widest range in this fixture, so the callback must answer
  // for all five. Picture 1 gets the hostile description, and the upload dates run from 1 to 5
  // January.
  for (int n = 0; n < kAlbumPhotos; ++n) {
    StoredPhoto p;
    p.photo.key = "p" + std::to_string(n);
    p.photo.name = "照片" + std::to_string(n);
    p.photo.description = n == 1 ? "<img src=x onerror=alert(2)>" : "第 " + std::to_string(n) + " 张";
    p.photo.uploaded = make_datetime(2024, 1, 1 + n, 8, 0);
    p.photo.url = "http://photo.test/" + p.photo.key;
    // Only the local path is kept; the remote address stays the one set on the line above.
    p.local_path = saved_picture(dir, "albums/旅行/" + p.photo.key + ".png", bytes(n)).local_file;
    open.photos.push_back(p);
  }
  // Equal to the address of the third saved picture, so the cover can be matched to a local file.
  open.album.album.cover_url = open.photos[2].photo.url;
  StoredPhoto unsaved;
  unsaved.photo.key = "p-unsaved";
  unsaved.photo.url = "http://photo.test/unsaved";
  StoredPhoto video;
  video.photo.key = "v1";
  video.photo.is_video = true;
  video.photo.video_url = "http://video.test/v1.mp4";
  video.local_path = "albums/旅行/v1.mp4";
  // The file only has to exist under the saved path; its content is not playable.
  std::ofstream(dir / path_from_utf8(video.local_path), std::ios::binary) << "not really a video";
  StoredPhoto remote_video;
  remote_video.photo.key = "v2";
  remote_video.photo.is_video = true;
  // Has no local path, and its address contains angle brackets that need escaping in a page.
  remote_video.photo.video_url = "http://video.test/<v2>.mp4";
  open.photos.insert(open.photos.end(), {unsaved, video, remote_video});

  AlbumWithPhotos closed;
  closed.album.album = {"a2", "私密相册", "", std::nullopt, std::nullopt, 3, 3, ""};
  closed.album.folder = "私密相册";
  // States three pictures but holds none, as for an album that could not be opened.
  closed.album.readable = false;
  return {open, closed};
}

inline std::vector<BoardMessage> fixture_board() {
  BoardMessage hostile;
  hostile.id = "m1";
  hostile.uin = "10002";
  hostile.nickname = kHostileName;
  hostile.text = kHostileText;
  hostile.time = unix_seconds(2024, 4, 1);
  BoardEntry reply;
  reply.uin = "10001";
  reply.nickname = "小明";
  reply.text = "谢谢 " + kSectionWord;
  reply.time = unix_seconds(2024, 4, 2);
  hostile.replies = {reply};
  // The private message has no time set and no replies, unlike the first one.
  BoardMessage secret;
  secret.id = "m2";
  secret.uin = "10003";
  secret.nickname = "小红";
  secret.text = "悄悄说";
  secret.secret = true;
  return {hostile, secret};
}

// Leaves body, file and comments at their defaults, so the result counts as not read until the
// caller fills them in.
inline blog_state::Blog fixture_blog(const std::string& id, long long time, const std::string& title) {
  blog_state::Blog b;
  b.summary.id = id;
  b.summary.title = title;
  b.summary.time = time;
  b.summary.category = "个人日记";
  return b;
}

// Returns the blogs but puts their picture paths straight into the sections passed in, so the
// caller needs both results.
inline std::vector<blog_state::Blog> fixture_blogs(const std::filesystem::path& dir, SiteSections& s,
                                                   const std::function<std::string(int)>& bytes) {
  blog_state::Blog with_page = fixture_blog("b1", unix_seconds(2024, 3, 1), "我的#日志");
  with_page.body_read = true;
  with_page.html = "<p>有页面的正文</p>";
  with_page.file = kBlogPage;
  std::filesystem::create_directories(dir / "blogs");
  std::ofstream(dir / path_from_utf8(kBlogPage), std::ios::binary) << "<!DOCTYPE html><title>日志</title>";

  blog_state::Blog inline_body = fixture_blog("b2", unix_seconds(2022, 8, 8), "没有页面 <u>的</u>");
  inline_body.body_read = true;
  inline_body.html = "<p style=\"color:red\">正文 " + kSectionWord +
                     "<script>document.title='pwned'</script><img src=\"http://blog.test/1.png\">"
                     "<img src=\"http://blog.test/remote.png\"><a href=\"javascript:alert(3)\">链接</a></p>";
  // Starts inside blogs/ but climbs out again, so a check of the prefix alone would accept it. The
  // body above is what is left to show.
  inline_body.file = "blogs/../escape.html";
  const ArchivedPicture picture = saved_picture(dir, "blogs/b2/1.png", bytes(3));
  // Looked up by blog id, then by remote address. Only 1.png gets an entry; remote.png in the same
  // body stays without a local file.
  s.blog_pictures["b2"]["http://blog.test/1.png"] = picture.local_file;
  // The nickname is hostile and the text contains markup; the count set next matches this single
  // comment.
  inline_body.comments = {{"10002", kHostileName, "", "<b>评论</b>", unix_seconds(2022, 8, 9)}};
  inline_body.summary.comment_count = 1;

  blog_state::Blog unread = fixture_blog("b3", unix_seconds(2022, 1, 1), "还没读");
  return {with_page, inline_body, unread};
}

// `bytes(n)` gives the n-th picture file.
inline SectionsFixture sections_site(const std::filesystem::path& dir,
                                     const std::function<std::string(int)>& bytes) {
  const Endpoints e = default_endpoints();
  SectionsFixture f;
  OfflineSiteContent& c = f.content;
  c.owner_uin = "10001";
  c.owner_name = "小明";
  c.written_at = make_datetime(2024, 6, 1, 9, 30);
  c.items.push_back(fixture_item(1, e, "10001", "小明", make_datetime(2024, 5, 1, 8, 0), "动态里的一条"));
  c.people = {{"10001", "小明", std::nullopt}, {"10002", kHostileName, std::nullopt}};
  c.sections.posts = fixture_posts(dir, bytes);
  c.sections.albums = fixture_albums(dir, bytes);
  c.sections.board = fixture_board();
  // The call fills blog_pictures in the same sections object and touches nothing else there, so
  // assigning its result to blogs does not overwrite that.
  c.sections.blogs = fixture_blogs(dir, c.sections, bytes);
  return f;
}

}  // namespace tessaly::test
