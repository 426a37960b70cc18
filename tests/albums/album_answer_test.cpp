// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/album_answer.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Checks how parse_album_list, parse_photo_list and parse_originals read literal answer bodies,
// with no server and no archive. A ListCase pairs one album list body with the kind, ids, total
// and next start expected from it, and AlbumListShapes runs the table of them. The single tests
// after it go on to the fields inside an answer: mixed JSON types, dates, videos, the choice of an
// address, long text and deep nesting. The rule they share is that a bad body gives a kind or an
// empty field.
struct ListCase {
  const char* name;
  const char* body;
  AnswerKind kind;
  std::vector<std::string> ids;
  // -1 stands for a total that is absent or unusable: the text "many" in mistyped_lists gives -1,
  // as does a body without the field.
  long long total;
  // Empty when there is no further start to ask for; a negative one counts as none, so
  // nextPageStart -5 gives nullopt.
  std::optional<long long> next;
};

class AlbumListShapes : public testing::TestWithParam<ListCase> {};

// The ids are compared as a list, so their order counts and an entry without an id must leave no
// gap: class_json holds three entries in two classes and gives a, b. The checks are EXPECT, so one
// run of a case shows all its mismatches.
TEST_P(AlbumListShapes, ReadsEveryShapeAndRefusesWhatIsNotTheAnswer) {
  const ListCase& c = GetParam();
  const AlbumListAnswer answer = parse_album_list(c.body);
  EXPECT_EQ(answer.head.kind, c.kind);
  std::vector<std::string> ids;
  for (const Album& album : answer.albums) ids.push_back(album.id);
  EXPECT_EQ(ids, c.ids);
  EXPECT_EQ(answer.total, c.total);
  EXPECT_EQ(answer.next_start, c.next);
}

// The envelope may be bare JSON or a callback of any name, with spaces around it, and code may be
// the text "0". A nonzero code decides the kind even without data, as in private, while code 0
// without data is unreadable. Lists of the wrong type leave an ok answer with no albums.
// GoogleTest needs the case names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AlbumListShapes,
    testing::Values(
        ListCase{"sort_jsonp",
                 "shine0_Callback({\"code\":0,\"data\":{\"albumsInUser\":2,\"nextPageStart\":1,"
                 "\"albumListModeSort\":[{\"id\":\"a\"}]}});",
                 AnswerKind::ok,
                 {"a"},
                 2,
                 1},
        ListCase{"class_json",
                 "{\"code\":0,\"data\":{\"albumListModeClass\":[{\"albumList\":[{\"id\":\"a\"}]},"
                 "{\"albumList\":[{\"id\":\"b\"},{\"name\":\"no id\"}]},{\"albumList\":null}]}}",
                 AnswerKind::ok,
                 {"a", "b"},
                 -1,
                 std::nullopt},
        ListCase{"plain_list_spaces",
                 "  \n cb ( {\"code\":\"0\",\"data\":{\"albumList\":[{\"id\":7}]}} ) ;\n",
                 AnswerKind::ok,
                 {"7"},
                 -1,
                 std::nullopt},
        ListCase{"throttled",
                 "_Callback({\"code\":-10000,\"message\":\"使用人数过多\"});",
                 AnswerKind::throttled,
                 {},
                 -1,
                 std::nullopt},
        ListCase{"expired",
                 "{\"code\":-3000,\"message\":\"请先登录\"}",
                 AnswerKind::login_expired,
                 {},
                 -1,
                 std::nullopt},
        ListCase{"private", "{\"code\":-4009}", AnswerKind::not_readable, {}, -1, std::nullopt},
        ListCase{"other_code", "{\"code\":-1,\"data\":{}}", AnswerKind::refused, {}, -1, std::nullopt},
        ListCase{"html_page",
                 "<html><body>502 Bad Gateway</body></html>",
                 AnswerKind::unreadable,
                 {},
                 -1,
                 std::nullopt},
        ListCase{"cut_short",
                 "shine0_Callback({\"code\":0,\"data\":{\"albumList\":[{\"id\":\"a\"",
                 AnswerKind::unreadable,
                 {},
                 -1,
                 std::nullopt},
        ListCase{"no_data", "{\"code\":0}", AnswerKind::unreadable, {}, -1, std::nullopt},
        ListCase{"array", "[1,2]", AnswerKind::unreadable, {}, -1, std::nullopt},
        ListCase{"empty", "", AnswerKind::unreadable, {}, -1, std::nullopt},
        ListCase{"mistyped_lists",
                 "{\"code\":0,\"data\":{\"albumListModeSort\":{\"id\":\"x\"},\"albumListModeClass\":\"x\","
                 "\"albumsInUser\":\"many\",\"nextPageStart\":-5}}",
                 AnswerKind::ok,
                 {},
                 -1,
                 std::nullopt}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A field of the wrong type costs that field and not the album. Numbers arrive as integers, floats
// or text: "12" gives 12 photos and 1556672400.0 a date. In album b the time -1 gives no date, the
// total -4 gives 0 and the array as name gives an empty name.
TEST(AlbumAnswer, AlbumFieldsAreReadWhateverTheirTypes) {
  const AlbumListAnswer answer = parse_album_list(
      "{\"code\":0,\"data\":{\"albumList\":[{\"id\":\"a\",\"name\":\"旅行\",\"desc\":\"<b>说明</b>\","
      "\"createtime\":\"1556668800\",\"lastuploadtime\":1556672400.0,\"total\":\"12\",\"priv\":3,"
      "\"pre\":\"javascript:alert(1)\"},{\"id\":\"b\",\"createtime\":-1,\"total\":-4,\"name\":[1]}]}}");
  // ASSERT, because the lines below index the list and would read past its end if an album were
  // missing.
  ASSERT_EQ(answer.albums.size(), 2u);
  const Album& a = answer.albums[0];
  EXPECT_EQ(a.name, "旅行");
  EXPECT_EQ(a.description, "<b>说明</b>");
  EXPECT_EQ(a.created, local_from_unix(1556668800));
  EXPECT_EQ(a.last_upload, local_from_unix(1556672400));
  EXPECT_EQ(a.photo_count, 12);
  EXPECT_EQ(a.privacy, 3);
  EXPECT_EQ(a.cover_url, "");  // not http(s)
  const Album& b = answer.albums[1];
  EXPECT_FALSE(b.created);
  EXPECT_EQ(b.photo_count, 0);
  EXPECT_EQ(b.name, "");
}

// Four entries go in and three photos come out: the one without lloc is dropped, so photos[2] is
// k3. The total is the body's own totalInAlbum and not a count of the entries kept.
TEST(AlbumAnswer, PhotoFieldsAndVideos) {
  const PhotoListAnswer answer = parse_photo_list(
      "cb({\"code\":0,\"data\":{\"totalInAlbum\":3,\"photoList\":["
      "{\"lloc\":\"k1\",\"name\":\"n\",\"uploadtime\":\"2019-05-01 12:30:00\",\"rawshoottime\":0,"
      "\"width\":\"1600\",\"height\":[],\"url\":\"http://h/p.jpg\"},"
      "{\"lloc\":\"k2\",\"rawshoottime\":\"2018-01-02 03:04:05\",\"is_video\":1,"
      "\"video_info\":{\"video_url\":\"https://v/x.mp4\"}},"
      "{\"name\":\"no key\"},"
      "{\"lloc\":\"k3\",\"video_info\":{\"vid\":\"v1\"},\"url\":\"http://h/\\u0000x\"}]}});");
  EXPECT_EQ(answer.total, 3);
  ASSERT_EQ(answer.photos.size(), 3u);
  const AlbumPhoto& first = answer.photos[0];
  EXPECT_EQ(first.uploaded, make_datetime(2019, 5, 1, 12, 30, 0));
  // A rawshoottime of 0 means no shooting date, so photo_date below falls back to the upload date.
  EXPECT_FALSE(first.shot);
  EXPECT_EQ(first.width, 1600);
  EXPECT_EQ(first.height, 0);
  EXPECT_EQ(photo_date(first), first.uploaded);
  const AlbumPhoto& video = answer.photos[1];
  // Either sign makes a video: k2 carries is_video 1, while k3 has a video_info and no flag.
  EXPECT_TRUE(video.is_video);
  EXPECT_EQ(video.video_url, "https://v/x.mp4");
  EXPECT_EQ(video.shot, make_datetime(2018, 1, 2, 3, 4, 5));
  EXPECT_TRUE(answer.photos[2].is_video);  // a video without an address
  EXPECT_EQ(answer.photos[2].video_url, "");
  EXPECT_EQ(answer.photos[2].url, "");  // control characters: no address
}

// The raw address counts only when raw_upload is 1. Photo b has one with raw_upload 0 and so falls
// to origin_url; photo c has neither and is left with url.
TEST(AlbumAnswer, OriginalIsRawThenOriginThenUrl) {
  const OriginalsAnswer answer = parse_originals(
      "{\"code\":0,\"data\":{\"photos\":["
      "{\"picKey\":\"a\",\"raw\":\"http://r/a\",\"raw_upload\":1,\"origin_url\":\"http://o/"
      "a\",\"url\":\"http://u/a\"},"
      "{\"picKey\":\"b\",\"raw\":\"http://r/b\",\"raw_upload\":0,\"origin_url\":\"http://o/"
      "b\",\"url\":\"http://u/b\"},"
      "{\"picKey\":\"c\",\"url\":\"http://u/c\"}]}}");
  ASSERT_EQ(answer.photos.size(), 3u);
  EXPECT_EQ(best_address(answer.photos[0]), "http://r/a");
  EXPECT_EQ(best_address(answer.photos[1]), "http://o/b");
  EXPECT_EQ(best_address(answer.photos[2]), "http://u/c");
}

// The name is 5000 one-byte characters, so its size after the cut must equal the limit exactly.
// The description is sent as JSON escapes and must come back as the real characters, not stripped.
TEST(AlbumAnswer, HugeAndHostileTextsAreCutAndKeptValid) {
  const std::string long_name(5000, 'x');
  const std::string body = "{\"code\":0,\"data\":{\"albumList\":[{\"id\":\"a\",\"name\":\"" + long_name +
                           "\",\"desc\":\"\\u001b[31m\\u202e\"}]}}";
  const AlbumListAnswer answer = parse_album_list(body);
  ASSERT_EQ(answer.albums.size(), 1u);
  EXPECT_EQ(answer.albums[0].name.size(), kAlbumNameLimit);
  EXPECT_EQ(answer.albums[0].description, "\x1B[31m\u202E");  // kept; made harmless where shown
}

// The brackets balance, so the depth of 100000 is the one unusual thing here; a reader that called
// itself once a level could run out of stack. The kind is left unchecked: refusing the body and
// finding no album in it both pass.
TEST(AlbumAnswer, DeepNestingIsAnAnswerNotACrash) {
  std::string body = "{\"code\":0,\"data\":{\"albumList\":";
  body += std::string(100000, '[');
  body += std::string(100000, ']');
  body += "}}";
  const AlbumListAnswer answer = parse_album_list(body);
  EXPECT_TRUE(answer.albums.empty());
}

}  // namespace
}  // namespace tessaly
